// Level-3 (SSSE3) builds of the split-array FFT.
#define DSP_SSE_LEVEL 3
#include "dsp/fft/fft_split_sse.inc"
