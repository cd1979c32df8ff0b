// Level-1 (SSE2) builds of the split-array FFT.
#define DSP_SSE_LEVEL 1
#include "dsp/fft/fft_split_sse.inc"
