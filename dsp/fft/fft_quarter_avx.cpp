// Level-5 (AVX) builds of the quarter-pair and final-pass FFT kernels.
#define DSP_SSE_LEVEL 5
#include "dsp/fft/fft_quarter_sse.inc"
