// Level-1 (SSE2) builds of the radix passes and mid-size transforms.
#define DSP_SSE_LEVEL 1
#include "dsp/fft/fft_radix_sse.inc"
