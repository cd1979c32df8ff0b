// Level-4 (SSE4.1) builds of the IIR kernels of other sample types.
#define DSP_SSE_LEVEL 4
#include "dsp/iir/iir_layouts_sse.inc"
