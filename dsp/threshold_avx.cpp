// Level-5 builds of the threshold kernels.
#define DSP_SSE_LEVEL 5
#include "dsp/threshold_sse.inc"
