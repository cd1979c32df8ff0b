// Level-3 (SSSE3) builds of the real FFT's complex-product kernels.
#define DSP_SSE_LEVEL 3
#include "dsp/realfft/realfft_mul_sse.inc"
