// Level-5 (AVX) builds of the direct DFT.
#define DSP_SSE_LEVEL 5
#include "dsp/dft/dft_direct_sse.inc"
