// Level-5 (AVX) builds of the odd-prime kernels.
#define DSP_SSE_LEVEL 5
#include "dsp/dft/dft_prime_sse.inc"
