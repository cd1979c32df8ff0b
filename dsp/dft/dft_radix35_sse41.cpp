// Level-4 (SSE4.1) builds of the radix-3 and radix-5 kernels.
#define DSP_SSE_LEVEL 4
#include "dsp/dft/dft_radix35_sse.inc"
