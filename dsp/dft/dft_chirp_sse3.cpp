// Level-2 (SSE3) builds of the chirp-z DFT.
#define DSP_SSE_LEVEL 2
#include "dsp/dft/dft_chirp_sse.inc"
