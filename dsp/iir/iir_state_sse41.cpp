// Level-4 (SSE4.1) builds of the IIR state operations.
#define DSP_SSE_LEVEL 4
#include "dsp/iir/iir_state_sse.inc"
