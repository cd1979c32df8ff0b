// Level-5 (AVX) builds of the IIR filter operations.
#define DSP_SSE_LEVEL 5
#include "dsp/iir/iir_filter_sse.inc"
