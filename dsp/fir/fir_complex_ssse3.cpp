// Level-3 (SSSE3) builds of the complex FIR tap loop.
#define DSP_SSE_LEVEL 3
#include "dsp/fir/fir_complex_sse.inc"
