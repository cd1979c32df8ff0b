// Level-3 (SSSE3) builds of the products, squares and square roots.
#define DSP_SSE_LEVEL 3
#include "dsp/square_sse.inc"
