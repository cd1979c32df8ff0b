// Level-4 builds of the square-root kernels of other element types.
#define DSP_SSE_LEVEL 4
#include "dsp/square_root_kernels_sse.inc"
