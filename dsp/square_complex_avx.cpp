// Level-5 (AVX) builds of the complex and double squares.
#define DSP_SSE_LEVEL 5
#include "dsp/square_complex_sse.inc"
