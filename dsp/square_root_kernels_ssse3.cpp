// Level-3 builds of the square-root kernels of other element types.
#define DSP_SSE_LEVEL 3
#include "dsp/square_root_kernels_sse.inc"
