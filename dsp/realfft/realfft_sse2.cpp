// Level-1 (SSE2) builds of the real FFT.
#define DSP_SSE_LEVEL 1
#include "dsp/realfft/realfft_sse.inc"
