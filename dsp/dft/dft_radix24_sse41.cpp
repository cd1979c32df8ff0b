// Level-4 (SSE4.1) builds of the radix-2 and radix-4 kernels.
#define DSP_SSE_LEVEL 4
#include "dsp/dft/dft_radix24_sse.inc"
