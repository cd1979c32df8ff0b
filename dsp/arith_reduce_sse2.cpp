// Level-1 (SSE2) builds of the element-wise arithmetic and the reductions.
#define DSP_SSE_LEVEL 1
#include "dsp/arith_reduce_sse.inc"
