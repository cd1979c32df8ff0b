// Level-3 (SSSE3) builds of the element-wise arithmetic and the reductions.
#define DSP_SSE_LEVEL 3
#include "dsp/arith_reduce_sse.inc"
