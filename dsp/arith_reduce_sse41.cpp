// Level-4 (SSE4.1) builds of the element-wise arithmetic and the reductions.
#define DSP_SSE_LEVEL 4
#include "dsp/arith_reduce_sse.inc"
