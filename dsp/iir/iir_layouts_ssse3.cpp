// Level-3 (SSSE3) builds of the IIR kernels of other sample types.
#define DSP_SSE_LEVEL 3
#include "dsp/iir/iir_layouts_sse.inc"
