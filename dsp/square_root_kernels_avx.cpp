// Level-5 builds of the square-root kernels of other element types.
#define DSP_SSE_LEVEL 5
#include "dsp/square_root_kernels_sse.inc"
