// Level-1 (SSE2) builds of the FFT entries.
#define DSP_SSE_LEVEL 1
#include "dsp/fft/fft_sse.inc"
