// Level-4 (SSE4.1) builds of the mixed-radix drivers.
#define DSP_SSE_LEVEL 4
#include "dsp/dft/dft_mixed_radix_sse.inc"
