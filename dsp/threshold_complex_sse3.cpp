// Level-2 builds of the complex threshold kernels.
#define DSP_SSE_LEVEL 2
#include "dsp/threshold_complex_sse.inc"
