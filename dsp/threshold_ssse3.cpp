// Level-3 builds of the threshold kernels.
#define DSP_SSE_LEVEL 3
#include "dsp/threshold_sse.inc"
