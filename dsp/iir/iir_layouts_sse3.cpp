// Level-2 (SSE3) builds of the IIR kernels of other sample types.
#define DSP_SSE_LEVEL 2
#include "dsp/iir/iir_layouts_sse.inc"
