// Level-1 (SSE2) builds of the FFT table builders.
#define DSP_SSE_LEVEL 1
#include "dsp/fft/fft_tables_sse.inc"
