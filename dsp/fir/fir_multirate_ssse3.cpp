// Level-3 (SSSE3) builds of the multirate FIR kernels.
#define DSP_SSE_LEVEL 3
#include "dsp/fir/fir_multirate_sse.inc"
