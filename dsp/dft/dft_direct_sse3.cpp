// Level-2 (SSE3) builds of the direct DFT.
#define DSP_SSE_LEVEL 2
#include "dsp/dft/dft_direct_sse.inc"
