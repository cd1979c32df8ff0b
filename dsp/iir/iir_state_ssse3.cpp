// Level-3 (SSSE3) builds of the IIR state operations.
#define DSP_SSE_LEVEL 3
#include "dsp/iir/iir_state_sse.inc"
