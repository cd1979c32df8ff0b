// Level-1 (SSE2) builds of the maximum, the division and the clipping.
#define DSP_SSE_LEVEL 1
#include "dsp/max_div_clip_sse.inc"
