// Level-5 builds of the complex threshold kernels.
#define DSP_SSE_LEVEL 5
#include "dsp/threshold_complex_sse.inc"
