// Level-5 (AVX) builds of the memory kernels.
#define DSP_SSE_LEVEL 5
#include "dsp/memory_sse.inc"
