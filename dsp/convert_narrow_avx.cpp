// Level-5 builds of the narrowing conversion kernels.
#define DSP_SSE_LEVEL 5
#include "dsp/convert_narrow_sse.inc"
