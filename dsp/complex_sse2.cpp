// Level-1 (SSE2) builds of the complex operations.
#define DSP_SSE_LEVEL 1
#include "dsp/complex_sse.inc"
