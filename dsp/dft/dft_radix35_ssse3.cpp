// Level-3 (SSSE3) builds of the radix-3 and radix-5 kernels.
#define DSP_SSE_LEVEL 3
#include "dsp/dft/dft_radix35_sse.inc"
