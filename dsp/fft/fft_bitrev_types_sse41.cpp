// Level-4 (SSE4.1) builds of the bit-reversal permutations of other element types.
#define DSP_SSE_LEVEL 4
#include "dsp/fft/fft_bitrev_types_sse.inc"
