// Level-1 (SSE2) builds of the large-order passes.
#define DSP_SSE_LEVEL 1
#include "dsp/fft/fft_column_sse.inc"
