// Level-1 (SSE2) builds of the real FFT recombination passes.
#define DSP_SSE_LEVEL 1
#include "dsp/realfft/realfft_recombine_sse.inc"
