// Level-5 (AVX) builds of the chirp-z DFT.
#define DSP_SSE_LEVEL 5
#include "dsp/dft/dft_chirp_sse.inc"
