// Level-5 (AVX) builds of the DFT entries.
#define DSP_SSE_LEVEL 5
#include "dsp/dft/dft_sse.inc"
