// Level-5 (AVX) builds of the complex operations.
#define DSP_SSE_LEVEL 5
#include "dsp/complex_sse.inc"
