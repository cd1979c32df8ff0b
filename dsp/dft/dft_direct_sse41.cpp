// Level-4 (SSE4.1) builds of the direct DFT.
#define DSP_SSE_LEVEL 4
#include "dsp/dft/dft_direct_sse.inc"
