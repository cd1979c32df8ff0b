// Level-3 (SSSE3) builds of the mixed-radix drivers.
#define DSP_SSE_LEVEL 3
#include "dsp/dft/dft_mixed_radix_sse.inc"
