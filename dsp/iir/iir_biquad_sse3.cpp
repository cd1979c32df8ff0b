// Level-2 (SSE3) builds of the biquad kernels.
#define DSP_SSE_LEVEL 2
#include "dsp/iir/iir_biquad_sse.inc"
