// Level-1 (SSE2) builds of the IIR filter operations.
#define DSP_SSE_LEVEL 1
#include "dsp/iir/iir_filter_sse.inc"
