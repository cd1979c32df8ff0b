// Level-3 (SSSE3) builds of the move and the constant arithmetic.
#define DSP_SSE_LEVEL 3
#include "dsp/move_const_sse.inc"
