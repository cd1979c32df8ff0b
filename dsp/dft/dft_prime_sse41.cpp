// Level-4 (SSE4.1) builds of the odd-prime kernels.
#define DSP_SSE_LEVEL 4
#include "dsp/dft/dft_prime_sse.inc"
