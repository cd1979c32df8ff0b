// Level-1 (SSE2) builds of the mixed-radix drivers.
#define DSP_SSE_LEVEL 1
#include "dsp/dft/dft_mixed_radix_sse.inc"
