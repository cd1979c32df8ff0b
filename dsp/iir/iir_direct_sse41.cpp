// Level-4 (SSE4.1) builds of the direct-form IIR kernels.
#define DSP_SSE_LEVEL 4
#include "dsp/iir/iir_direct_sse.inc"
