// Level-1 (SSE2) builds of the move and the constant arithmetic.
#define DSP_SSE_LEVEL 1
#include "dsp/move_const_sse.inc"
