// Level-5 (AVX) builds of the real FFT's complex-product kernels.
#define DSP_SSE_LEVEL 5
#include "dsp/realfft/realfft_mul_sse.inc"
