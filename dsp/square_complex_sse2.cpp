// Level-1 (SSE2) builds of the complex and double squares.
#define DSP_SSE_LEVEL 1
#include "dsp/square_complex_sse.inc"
