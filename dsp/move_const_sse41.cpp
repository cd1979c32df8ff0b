// Level-4 (SSE4.1) builds of the move and the constant arithmetic.
#define DSP_SSE_LEVEL 4
#include "dsp/move_const_sse.inc"
