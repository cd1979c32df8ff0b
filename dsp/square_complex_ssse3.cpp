// Level-3 (SSSE3) builds of the complex and double squares.
#define DSP_SSE_LEVEL 3
#include "dsp/square_complex_sse.inc"
