// Level-3 builds of the reduction kernels that no operation calls.
#define DSP_SSE_LEVEL 3
#include "dsp/reduce_kernels_sse.inc"
