// Level-3 (SSSE3) builds of the bit-reversal permutations of other element types.
#define DSP_SSE_LEVEL 3
#include "dsp/fft/fft_bitrev_types_sse.inc"
