// Level-5 (AVX) builds of the real FFT.
#define DSP_SSE_LEVEL 5
#include "dsp/realfft/realfft_sse.inc"
