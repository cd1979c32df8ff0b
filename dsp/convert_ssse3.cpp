// Level-3 (SSSE3) builds of the sample conversions.
#define DSP_SSE_LEVEL 3
#include "dsp/convert_sse.inc"
