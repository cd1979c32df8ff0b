// Level-4 (SSE4.1) builds of the memory kernels.
#define DSP_SSE_LEVEL 4
#include "dsp/memory_sse.inc"
