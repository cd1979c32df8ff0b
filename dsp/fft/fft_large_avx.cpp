// Level-5 (AVX) builds of the large-order transform.
#define DSP_SSE_LEVEL 5
#include "dsp/fft/fft_large_sse.inc"
