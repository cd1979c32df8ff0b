// Level-5 (AVX) builds of the sample conversions.
#define DSP_SSE_LEVEL 5
#include "dsp/convert_sse.inc"
