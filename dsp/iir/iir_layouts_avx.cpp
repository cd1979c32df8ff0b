// Level-5 (AVX) builds of the IIR kernels of other sample types.
#define DSP_SSE_LEVEL 5
#include "dsp/iir/iir_layouts_sse.inc"
