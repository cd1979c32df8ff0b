// Level-2 builds of the threshold kernels.
#define DSP_SSE_LEVEL 2
#include "dsp/threshold_sse.inc"
