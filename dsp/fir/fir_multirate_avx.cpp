// Level-5 (AVX) builds of the multirate FIR kernels.
#define DSP_SSE_LEVEL 5
#include "dsp/fir/fir_multirate_sse.inc"
