// Level-3 (SSSE3) builds of the real FFT recombination passes.
#define DSP_SSE_LEVEL 3
#include "dsp/realfft/realfft_recombine_sse.inc"
