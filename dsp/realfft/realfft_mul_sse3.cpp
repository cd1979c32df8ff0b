// Level-2 (SSE3) builds of the real FFT's complex-product kernels.
#define DSP_SSE_LEVEL 2
#include "dsp/realfft/realfft_mul_sse.inc"
