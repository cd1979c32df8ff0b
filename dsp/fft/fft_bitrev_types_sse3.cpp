// Level-2 (SSE3) builds of the bit-reversal permutations of other element types.
#define DSP_SSE_LEVEL 2
#include "dsp/fft/fft_bitrev_types_sse.inc"
