// Level-3 (SSSE3) builds of the quarter-pair and final-pass FFT kernels.
#define DSP_SSE_LEVEL 3
#include "dsp/fft/fft_quarter_sse.inc"
