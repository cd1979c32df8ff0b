// Level-3 builds of the narrowing conversion kernels.
#define DSP_SSE_LEVEL 3
#include "dsp/convert_narrow_sse.inc"
