// Level-1 (SSE2) builds of the bit-reversal permutations of other element types.
#define DSP_SSE_LEVEL 1
#include "dsp/fft/fft_bitrev_types_sse.inc"
