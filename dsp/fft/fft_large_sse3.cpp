// Level-2 (SSE3) builds of the large-order transform.
#define DSP_SSE_LEVEL 2
#include "dsp/fft/fft_large_sse.inc"
