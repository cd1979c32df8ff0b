// Level-5 (AVX) builds of the bit-reversal kernels.
#define DSP_SSE_LEVEL 5
#include "dsp/fft/fft_bitrev_sse.inc"
