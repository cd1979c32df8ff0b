// Level-5 (AVX) builds of the radix passes and mid-size transforms.
#define DSP_SSE_LEVEL 5
#include "dsp/fft/fft_radix_sse.inc"
