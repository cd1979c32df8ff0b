// Level-1 (SSE2) builds of the chirp-z DFT.
#define DSP_SSE_LEVEL 1
#include "dsp/dft/dft_chirp_sse.inc"
