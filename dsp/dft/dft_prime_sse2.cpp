// Level-1 (SSE2) builds of the odd-prime kernels.
#define DSP_SSE_LEVEL 1
#include "dsp/dft/dft_prime_sse.inc"
