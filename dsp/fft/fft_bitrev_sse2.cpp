// Level-1 (SSE2) builds of the bit-reversal kernels.
#define DSP_SSE_LEVEL 1
#include "dsp/fft/fft_bitrev_sse.inc"
