// Level-2 (SSE3) builds of the large-order passes.
#define DSP_SSE_LEVEL 2
#include "dsp/fft/fft_column_sse.inc"
