// Level-5 (AVX) builds of the bit-reversal permutations of other element types.
#define DSP_SSE_LEVEL 5
#include "dsp/fft/fft_bitrev_types_sse.inc"
