// Level-2 (SSE3) builds of the radix-3 and radix-5 kernels.
#define DSP_SSE_LEVEL 2
#include "dsp/dft/dft_radix35_sse.inc"
