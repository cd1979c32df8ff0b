// Level-1 (SSE2) builds of the autocorrelation.
#define DSP_SSE_LEVEL 1
#include "dsp/lpc/autocorr_sse.inc"
