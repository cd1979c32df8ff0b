// Level-2 (SSE3) builds of the split-array FFT.
#define DSP_SSE_LEVEL 2
#include "dsp/fft/fft_split_sse.inc"
