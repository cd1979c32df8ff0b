// Level-2 (SSE3) builds of the direct-form IIR kernels.
#define DSP_SSE_LEVEL 2
#include "dsp/iir/iir_direct_sse.inc"
