// Level-4 (SSE4.1) builds of the FFT table builders.
#define DSP_SSE_LEVEL 4
#include "dsp/fft/fft_tables_sse.inc"
