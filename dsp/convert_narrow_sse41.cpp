// Level-4 builds of the narrowing conversion kernels.
#define DSP_SSE_LEVEL 4
#include "dsp/convert_narrow_sse.inc"
