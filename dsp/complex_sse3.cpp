// Level-2 (SSE3) builds of the complex operations.
#define DSP_SSE_LEVEL 2
#include "dsp/complex_sse.inc"
