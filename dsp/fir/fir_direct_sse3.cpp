// Level-2 (SSE3) builds of the single-rate FIR kernels.
#define DSP_SSE_LEVEL 2
#include "dsp/fir/fir_direct_sse.inc"
