// Level-3 (SSSE3) builds of the bit-reversal kernels.
#define DSP_SSE_LEVEL 3
#include "dsp/fft/fft_bitrev_sse.inc"
