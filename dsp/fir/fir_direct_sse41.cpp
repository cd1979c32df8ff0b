// Level-4 (SSE4.1) builds of the single-rate FIR kernels.
#define DSP_SSE_LEVEL 4
#include "dsp/fir/fir_direct_sse.inc"
