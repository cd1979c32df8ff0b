// Level-5 (AVX) builds of the scaled integer squares.
#define DSP_SSE_LEVEL 5
#include "dsp/square_scaled_sse.inc"
