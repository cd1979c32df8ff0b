// Level-5 builds of the reduction kernels that no operation calls.
#define DSP_SSE_LEVEL 5
#include "dsp/reduce_kernels_sse.inc"
