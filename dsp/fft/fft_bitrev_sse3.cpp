// Level-2 (SSE3) builds of the bit-reversal kernels.
#define DSP_SSE_LEVEL 2
#include "dsp/fft/fft_bitrev_sse.inc"
