// Level-1 (SSE2) builds of the complex FIR tap loop.
#define DSP_SSE_LEVEL 1
#include "dsp/fir/fir_complex_sse.inc"
