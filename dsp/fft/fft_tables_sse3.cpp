// Level-2 (SSE3) builds of the FFT table builders.
#define DSP_SSE_LEVEL 2
#include "dsp/fft/fft_tables_sse.inc"
