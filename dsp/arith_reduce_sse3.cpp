// Level-2 (SSE3) builds of the element-wise arithmetic and the reductions.
#define DSP_SSE_LEVEL 2
#include "dsp/arith_reduce_sse.inc"
