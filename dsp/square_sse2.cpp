// Level-1 (SSE2) builds of the products, squares and square roots.
#define DSP_SSE_LEVEL 1
#include "dsp/square_sse.inc"
