// Level-1 (SSE2) builds of the sample conversions.
#define DSP_SSE_LEVEL 1
#include "dsp/convert_sse.inc"
