// Level-1 (SSE2) builds of the norms.
#define DSP_SSE_LEVEL 1
#include "dsp/norm_sse.inc"
