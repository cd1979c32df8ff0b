// Level-4 builds of the widening conversion kernels.
#define DSP_SSE_LEVEL 4
#include "dsp/convert_widen_sse.inc"
