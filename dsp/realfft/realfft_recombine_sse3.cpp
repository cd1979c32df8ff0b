// Level-2 (SSE3) builds of the real FFT recombination passes.
#define DSP_SSE_LEVEL 2
#include "dsp/realfft/realfft_recombine_sse.inc"
