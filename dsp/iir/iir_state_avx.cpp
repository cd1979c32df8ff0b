// Level-5 (AVX) builds of the IIR state operations.
#define DSP_SSE_LEVEL 5
#include "dsp/iir/iir_state_sse.inc"
