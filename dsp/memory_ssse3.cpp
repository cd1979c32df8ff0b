// Level-3 (SSSE3) builds of the memory kernels.
#define DSP_SSE_LEVEL 3
#include "dsp/memory_sse.inc"
