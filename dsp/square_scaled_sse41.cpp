// Level-4 (SSE4.1) builds of the scaled integer squares.
#define DSP_SSE_LEVEL 4
#include "dsp/square_scaled_sse.inc"
