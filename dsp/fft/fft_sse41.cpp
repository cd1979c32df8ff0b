// Level-4 (SSE4.1) builds of the FFT entries.
#define DSP_SSE_LEVEL 4
#include "dsp/fft/fft_sse.inc"
