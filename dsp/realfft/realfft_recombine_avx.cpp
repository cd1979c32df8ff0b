// Level-5 (AVX) builds of the real FFT recombination passes.
#define DSP_SSE_LEVEL 5
#include "dsp/realfft/realfft_recombine_sse.inc"
