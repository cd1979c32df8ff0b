// Level-1 (SSE2) builds of the DFT entries.
#define DSP_SSE_LEVEL 1
#include "dsp/dft/dft_sse.inc"
