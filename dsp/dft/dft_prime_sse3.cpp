// Level-2 (SSE3) builds of the odd-prime kernels.
#define DSP_SSE_LEVEL 2
#include "dsp/dft/dft_prime_sse.inc"
