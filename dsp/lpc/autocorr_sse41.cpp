// Level-4 (SSE4.1) builds of the autocorrelation.
#define DSP_SSE_LEVEL 4
#include "dsp/lpc/autocorr_sse.inc"
