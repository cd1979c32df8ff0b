// Level-3 (SSSE3) builds of the large-order transform.
#define DSP_SSE_LEVEL 3
#include "dsp/fft/fft_large_sse.inc"
