// Level-3 (SSSE3) builds of the radix-2 and radix-4 kernels.
#define DSP_SSE_LEVEL 3
#include "dsp/dft/dft_radix24_sse.inc"
