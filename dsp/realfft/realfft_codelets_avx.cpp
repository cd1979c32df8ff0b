// Level-5 (AVX) builds of the real FFT codelets.
#define DSP_SSE_LEVEL 5
#include "dsp/realfft/realfft_codelets_sse.inc"
