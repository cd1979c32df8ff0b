// Level-1 (SSE2) builds of the scaled integer squares.
#define DSP_SSE_LEVEL 1
#include "dsp/square_scaled_sse.inc"
