// Level-5 (AVX) builds of the autocorrelation.
#define DSP_SSE_LEVEL 5
#include "dsp/lpc/autocorr_sse.inc"
