// Level-5 (AVX) builds of the split-array FFT.
#define DSP_SSE_LEVEL 5
#include "dsp/fft/fft_split_sse.inc"
