// Level-2 (SSE3) builds of the real FFT codelets.
#define DSP_SSE_LEVEL 2
#include "dsp/realfft/realfft_codelets_sse.inc"
