// Level-2 (SSE3) builds of the sample conversions.
#define DSP_SSE_LEVEL 2
#include "dsp/convert_sse.inc"
