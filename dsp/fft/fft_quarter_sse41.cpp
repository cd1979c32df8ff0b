// Level-4 (SSE4.1) builds of the quarter-pair and final-pass FFT kernels.
#define DSP_SSE_LEVEL 4
#include "dsp/fft/fft_quarter_sse.inc"
