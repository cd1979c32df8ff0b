// Level-4 (SSE4.1) builds of the real FFT recombination passes.
#define DSP_SSE_LEVEL 4
#include "dsp/realfft/realfft_recombine_sse.inc"
