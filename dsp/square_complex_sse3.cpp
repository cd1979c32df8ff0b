// Level-2 (SSE3) builds of the complex and double squares.
#define DSP_SSE_LEVEL 2
#include "dsp/square_complex_sse.inc"
