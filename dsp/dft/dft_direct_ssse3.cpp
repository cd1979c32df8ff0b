// Level-3 (SSSE3) builds of the direct DFT.
#define DSP_SSE_LEVEL 3
#include "dsp/dft/dft_direct_sse.inc"
