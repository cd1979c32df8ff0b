// Level-1 (SSE2) builds of the IIR kernels of other sample types.
#define DSP_SSE_LEVEL 1
#include "dsp/iir/iir_layouts_sse.inc"
