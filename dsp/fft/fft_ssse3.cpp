// Level-3 (SSSE3) builds of the FFT entries.
#define DSP_SSE_LEVEL 3
#include "dsp/fft/fft_sse.inc"
