// Level-3 builds of the widening conversion kernels.
#define DSP_SSE_LEVEL 3
#include "dsp/convert_widen_sse.inc"
