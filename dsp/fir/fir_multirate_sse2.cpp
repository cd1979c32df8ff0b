// Level-1 (SSE2) builds of the multirate FIR kernels.
#define DSP_SSE_LEVEL 1
#include "dsp/fir/fir_multirate_sse.inc"
