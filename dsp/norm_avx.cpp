// Level-5 (AVX) builds of the norms.
#define DSP_SSE_LEVEL 5
#include "dsp/norm_sse.inc"
