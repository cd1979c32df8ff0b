// Level-5 (AVX) builds of the large-order passes.
#define DSP_SSE_LEVEL 5
#include "dsp/fft/fft_column_sse.inc"
