// Level-3 (SSSE3) builds of the maximum, the division and the clipping.
#define DSP_SSE_LEVEL 3
#include "dsp/max_div_clip_sse.inc"
