// Level-4 (SSE4.1) builds of the radix-7 and radix-11 kernels.
#define DSP_SSE_LEVEL 4
#include "dsp/dft/dft_radix711_sse.inc"
