// Level-2 (SSE3) builds of the products, squares and square roots.
#define DSP_SSE_LEVEL 2
#include "dsp/square_sse.inc"
