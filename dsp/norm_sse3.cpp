// Level-2 (SSE3) builds of the norms.
#define DSP_SSE_LEVEL 2
#include "dsp/norm_sse.inc"
