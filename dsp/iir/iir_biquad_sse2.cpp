// Level-1 (SSE2) builds of the biquad kernels.
#define DSP_SSE_LEVEL 1
#include "dsp/iir/iir_biquad_sse.inc"
