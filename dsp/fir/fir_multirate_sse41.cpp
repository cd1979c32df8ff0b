// Level-4 (SSE4.1) builds of the multirate FIR kernels.
#define DSP_SSE_LEVEL 4
#include "dsp/fir/fir_multirate_sse.inc"
