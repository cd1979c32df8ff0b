// Level-3 builds of the complex threshold kernels.
#define DSP_SSE_LEVEL 3
#include "dsp/threshold_complex_sse.inc"
