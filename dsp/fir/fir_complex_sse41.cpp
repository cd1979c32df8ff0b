// Level-4 (SSE4.1) builds of the complex FIR tap loop.
#define DSP_SSE_LEVEL 4
#include "dsp/fir/fir_complex_sse.inc"
