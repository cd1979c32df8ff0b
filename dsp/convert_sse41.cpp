// Level-4 (SSE4.1) builds of the sample conversions.
#define DSP_SSE_LEVEL 4
#include "dsp/convert_sse.inc"
