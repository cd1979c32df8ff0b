// Level-1 (SSE2) builds of the direct DFT.
#define DSP_SSE_LEVEL 1
#include "dsp/dft/dft_direct_sse.inc"
