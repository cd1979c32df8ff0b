// Level-3 (SSSE3) builds of the DFT entries.
#define DSP_SSE_LEVEL 3
#include "dsp/dft/dft_sse.inc"
