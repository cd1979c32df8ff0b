// Level-5 (AVX) builds of the move and the constant arithmetic.
#define DSP_SSE_LEVEL 5
#include "dsp/move_const_sse.inc"
