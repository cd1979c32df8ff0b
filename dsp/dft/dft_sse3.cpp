// Level-2 (SSE3) builds of the DFT entries.
#define DSP_SSE_LEVEL 2
#include "dsp/dft/dft_sse.inc"
