// Level-3 (SSSE3) builds of the scaled integer squares.
#define DSP_SSE_LEVEL 3
#include "dsp/square_scaled_sse.inc"
