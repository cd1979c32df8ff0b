// Level-2 (SSE3) builds of the multirate FIR kernels.
#define DSP_SSE_LEVEL 2
#include "dsp/fir/fir_multirate_sse.inc"
