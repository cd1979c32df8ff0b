// Level-5 (AVX) builds of the single-rate FIR kernels.
#define DSP_SSE_LEVEL 5
#include "dsp/fir/fir_direct_sse.inc"
