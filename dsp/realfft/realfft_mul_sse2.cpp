// Level-1 (SSE2) builds of the real FFT's complex-product kernels.
#define DSP_SSE_LEVEL 1
#include "dsp/realfft/realfft_mul_sse.inc"
