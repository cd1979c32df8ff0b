// Level-3 (SSSE3) builds of the radix passes and mid-size transforms.
#define DSP_SSE_LEVEL 3
#include "dsp/fft/fft_radix_sse.inc"
