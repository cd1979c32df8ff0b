// Level-2 (SSE3) builds of the autocorrelation.
#define DSP_SSE_LEVEL 2
#include "dsp/lpc/autocorr_sse.inc"
