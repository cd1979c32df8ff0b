// Level-4 (SSE4.1) builds of the products, squares and square roots.
#define DSP_SSE_LEVEL 4
#include "dsp/square_sse.inc"
