// Level-3 (SSSE3) builds of the odd-prime kernels.
#define DSP_SSE_LEVEL 3
#include "dsp/dft/dft_prime_sse.inc"
