// Level-2 (SSE3) builds of the radix passes and mid-size transforms.
#define DSP_SSE_LEVEL 2
#include "dsp/fft/fft_radix_sse.inc"
