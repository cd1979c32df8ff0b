// Level-5 (AVX) builds of the complex FIR tap loop.
#define DSP_SSE_LEVEL 5
#include "dsp/fir/fir_complex_sse.inc"
