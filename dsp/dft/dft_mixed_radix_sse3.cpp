// Level-2 (SSE3) builds of the mixed-radix drivers.
#define DSP_SSE_LEVEL 2
#include "dsp/dft/dft_mixed_radix_sse.inc"
