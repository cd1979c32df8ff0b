// Level-1 (SSE2) builds of the IIR state operations.
#define DSP_SSE_LEVEL 1
#include "dsp/iir/iir_state_sse.inc"
