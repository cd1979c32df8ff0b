// Level-1 (SSE2) builds of the single-rate FIR kernels.
#define DSP_SSE_LEVEL 1
#include "dsp/fir/fir_direct_sse.inc"
