// Level-3 (SSSE3) builds of the FFT table builders.
#define DSP_SSE_LEVEL 3
#include "dsp/fft/fft_tables_sse.inc"
