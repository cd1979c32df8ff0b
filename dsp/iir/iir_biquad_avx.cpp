// Level-5 (AVX) builds of the biquad kernels.
#define DSP_SSE_LEVEL 5
#include "dsp/iir/iir_biquad_sse.inc"
