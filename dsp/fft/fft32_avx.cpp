// Level-5 (AVX) builds of the 32-point codelets.
#define DSP_SSE_LEVEL 5
#include "dsp/fft/fft32_sse.inc"
