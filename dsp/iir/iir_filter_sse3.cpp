// Level-2 (SSE3) builds of the IIR filter operations.
#define DSP_SSE_LEVEL 2
#include "dsp/iir/iir_filter_sse.inc"
