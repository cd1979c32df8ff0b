// Level-1 builds of the reduction kernels that no operation calls.
#define DSP_SSE_LEVEL 1
#include "dsp/reduce_kernels_sse.inc"
