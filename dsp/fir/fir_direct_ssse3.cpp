// Level-3 (SSSE3) builds of the single-rate FIR kernels.
#define DSP_SSE_LEVEL 3
#include "dsp/fir/fir_direct_sse.inc"
