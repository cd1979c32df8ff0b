// Level-3 (SSSE3) builds of the complex operations.
#define DSP_SSE_LEVEL 3
#include "dsp/complex_sse.inc"
