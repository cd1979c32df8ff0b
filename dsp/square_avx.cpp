// Level-5 (AVX) builds of the products, squares and square roots.
#define DSP_SSE_LEVEL 5
#include "dsp/square_sse.inc"
