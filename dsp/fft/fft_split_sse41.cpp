// Level-4 (SSE4.1) builds of the split-array FFT.
#define DSP_SSE_LEVEL 4
#include "dsp/fft/fft_split_sse.inc"
