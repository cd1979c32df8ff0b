// Level-4 (SSE4.1) builds of the large-order passes.
#define DSP_SSE_LEVEL 4
#include "dsp/fft/fft_column_sse.inc"
