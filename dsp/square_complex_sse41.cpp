// Level-4 (SSE4.1) builds of the complex and double squares.
#define DSP_SSE_LEVEL 4
#include "dsp/square_complex_sse.inc"
