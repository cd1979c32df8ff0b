// Level-3 (SSSE3) builds of the autocorrelation.
#define DSP_SSE_LEVEL 3
#include "dsp/lpc/autocorr_sse.inc"
