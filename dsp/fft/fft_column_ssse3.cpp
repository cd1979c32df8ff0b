// Level-3 (SSSE3) builds of the large-order passes.
#define DSP_SSE_LEVEL 3
#include "dsp/fft/fft_column_sse.inc"
