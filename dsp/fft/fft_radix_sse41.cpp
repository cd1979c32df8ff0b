// Level-4 (SSE4.1) builds of the radix passes and mid-size transforms.
#define DSP_SSE_LEVEL 4
#include "dsp/fft/fft_radix_sse.inc"
