// Level-2 builds of the widening conversion kernels.
#define DSP_SSE_LEVEL 2
#include "dsp/convert_widen_sse.inc"
