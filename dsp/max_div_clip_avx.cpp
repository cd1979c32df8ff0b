// Level-5 (AVX) builds of the maximum, the division and the clipping.
#define DSP_SSE_LEVEL 5
#include "dsp/max_div_clip_sse.inc"
