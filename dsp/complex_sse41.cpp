// Level-4 (SSE4.1) builds of the complex operations.
#define DSP_SSE_LEVEL 4
#include "dsp/complex_sse.inc"
