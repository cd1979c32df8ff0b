// Level-5 builds of the widening conversion kernels.
#define DSP_SSE_LEVEL 5
#include "dsp/convert_widen_sse.inc"
