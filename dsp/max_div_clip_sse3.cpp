// Level-2 (SSE3) builds of the maximum, the division and the clipping.
#define DSP_SSE_LEVEL 2
#include "dsp/max_div_clip_sse.inc"
