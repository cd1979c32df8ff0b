// Level-1 (SSE2) builds of the radix-7 and radix-11 kernels.
#define DSP_SSE_LEVEL 1
#include "dsp/dft/dft_radix711_sse.inc"
