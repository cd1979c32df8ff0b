// Level-2 (SSE3) builds of the IIR state operations.
#define DSP_SSE_LEVEL 2
#include "dsp/iir/iir_state_sse.inc"
