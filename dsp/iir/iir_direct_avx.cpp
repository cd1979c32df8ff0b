// Level-5 (AVX) builds of the direct-form IIR kernels.
#define DSP_SSE_LEVEL 5
#include "dsp/iir/iir_direct_sse.inc"
