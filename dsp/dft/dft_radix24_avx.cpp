// Level-5 (AVX) builds of the radix-2 and radix-4 kernels.
#define DSP_SSE_LEVEL 5
#include "dsp/dft/dft_radix24_sse.inc"
