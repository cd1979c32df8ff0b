// Level-4 (SSE4.1) builds of the maximum, the division and the clipping.
#define DSP_SSE_LEVEL 4
#include "dsp/max_div_clip_sse.inc"
