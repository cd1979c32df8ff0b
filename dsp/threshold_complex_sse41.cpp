// Level-4 builds of the complex threshold kernels.
#define DSP_SSE_LEVEL 4
#include "dsp/threshold_complex_sse.inc"
