// Level-1 (SSE2) builds of the memory kernels.
#define DSP_SSE_LEVEL 1
#include "dsp/memory_sse.inc"
