// Level-4 (SSE4.1) builds of the chirp-z DFT.
#define DSP_SSE_LEVEL 4
#include "dsp/dft/dft_chirp_sse.inc"
