// Level-4 builds of the threshold kernels.
#define DSP_SSE_LEVEL 4
#include "dsp/threshold_sse.inc"
