// Level-3 (SSSE3) builds of the direct-form IIR kernels.
#define DSP_SSE_LEVEL 3
#include "dsp/iir/iir_direct_sse.inc"
