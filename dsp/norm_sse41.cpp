// Level-4 (SSE4.1) builds of the norms.
#define DSP_SSE_LEVEL 4
#include "dsp/norm_sse.inc"
