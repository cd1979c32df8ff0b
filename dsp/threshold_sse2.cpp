// Level-1 builds of the threshold kernels.
#define DSP_SSE_LEVEL 1
#include "dsp/threshold_sse.inc"
