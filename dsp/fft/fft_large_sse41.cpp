// Level-4 (SSE4.1) builds of the large-order transform.
#define DSP_SSE_LEVEL 4
#include "dsp/fft/fft_large_sse.inc"
