// Level-5 (AVX) builds of the FFT table builders.
#define DSP_SSE_LEVEL 5
#include "dsp/fft/fft_tables_sse.inc"
