// Level-5 (AVX) builds of the mixed-radix drivers.
#define DSP_SSE_LEVEL 5
#include "dsp/dft/dft_mixed_radix_sse.inc"
