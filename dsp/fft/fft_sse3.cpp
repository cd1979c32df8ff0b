// Level-2 (SSE3) builds of the FFT entries.
#define DSP_SSE_LEVEL 2
#include "dsp/fft/fft_sse.inc"
