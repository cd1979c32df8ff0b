// Level-1 (SSE2) builds of the large-order transform.
#define DSP_SSE_LEVEL 1
#include "dsp/fft/fft_large_sse.inc"
