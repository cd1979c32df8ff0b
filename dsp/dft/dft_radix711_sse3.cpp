// Level-2 (SSE3) builds of the radix-7 and radix-11 kernels.
#define DSP_SSE_LEVEL 2
#include "dsp/dft/dft_radix711_sse.inc"
