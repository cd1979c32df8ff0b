// Level-4 (SSE4.1) builds of the biquad kernels.
#define DSP_SSE_LEVEL 4
#include "dsp/iir/iir_biquad_sse.inc"
