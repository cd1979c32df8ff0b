// Level-3 (SSSE3) builds of the norms.
#define DSP_SSE_LEVEL 3
#include "dsp/norm_sse.inc"
