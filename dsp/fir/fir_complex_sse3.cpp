// Level-2 (SSE3) builds of the complex FIR tap loop.
#define DSP_SSE_LEVEL 2
#include "dsp/fir/fir_complex_sse.inc"
