// Level-1 (SSE2) builds of the direct-form IIR kernels.
#define DSP_SSE_LEVEL 1
#include "dsp/iir/iir_direct_sse.inc"
