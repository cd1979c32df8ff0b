// Level-2 builds of the narrowing conversion kernels.
#define DSP_SSE_LEVEL 2
#include "dsp/convert_narrow_sse.inc"
