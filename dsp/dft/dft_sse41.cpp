// Level-4 (SSE4.1) builds of the DFT entries.
#define DSP_SSE_LEVEL 4
#include "dsp/dft/dft_sse.inc"
