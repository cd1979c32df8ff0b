// Level-2 builds of the square-root kernels of other element types.
#define DSP_SSE_LEVEL 2
#include "dsp/square_root_kernels_sse.inc"
