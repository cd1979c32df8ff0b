// Level-3 (SSSE3) builds of the chirp-z DFT.
#define DSP_SSE_LEVEL 3
#include "dsp/dft/dft_chirp_sse.inc"
