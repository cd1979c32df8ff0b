// Level-2 (SSE3) builds of the memory kernels.
#define DSP_SSE_LEVEL 2
#include "dsp/memory_sse.inc"
