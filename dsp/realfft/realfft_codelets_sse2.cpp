// Level-1 (SSE2) builds of the real FFT codelets.
#define DSP_SSE_LEVEL 1
#include "dsp/realfft/realfft_codelets_sse.inc"
