// Level-1 builds of the narrowing conversion kernels.
#define DSP_SSE_LEVEL 1
#include "dsp/convert_narrow_sse.inc"
