// Level-1 builds of the widening conversion kernels.
#define DSP_SSE_LEVEL 1
#include "dsp/convert_widen_sse.inc"
