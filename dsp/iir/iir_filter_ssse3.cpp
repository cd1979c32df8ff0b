// Level-3 (SSSE3) builds of the IIR filter operations.
#define DSP_SSE_LEVEL 3
#include "dsp/iir/iir_filter_sse.inc"
