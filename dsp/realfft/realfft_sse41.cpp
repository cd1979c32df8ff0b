// Level-4 (SSE4.1) builds of the real FFT.
#define DSP_SSE_LEVEL 4
#include "dsp/realfft/realfft_sse.inc"
