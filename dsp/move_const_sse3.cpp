// Level-2 (SSE3) builds of the move and the constant arithmetic.
#define DSP_SSE_LEVEL 2
#include "dsp/move_const_sse.inc"
