// Level-1 builds of the complex threshold kernels.
#define DSP_SSE_LEVEL 1
#include "dsp/threshold_complex_sse.inc"
