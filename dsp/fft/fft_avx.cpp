// Level-5 (AVX) builds of the FFT entries.
#define DSP_SSE_LEVEL 5
#include "dsp/fft/fft_sse.inc"
