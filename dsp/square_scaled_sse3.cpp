// Level-2 (SSE3) builds of the scaled integer squares.
#define DSP_SSE_LEVEL 2
#include "dsp/square_scaled_sse.inc"
