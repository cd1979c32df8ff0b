// Level-3 (SSSE3) builds of the biquad kernels.
#define DSP_SSE_LEVEL 3
#include "dsp/iir/iir_biquad_sse.inc"
