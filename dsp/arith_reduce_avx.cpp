// Level-5 (AVX) builds of the element-wise arithmetic and the reductions.
#define DSP_SSE_LEVEL 5
#include "dsp/arith_reduce_sse.inc"
