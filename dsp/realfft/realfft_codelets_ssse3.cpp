// Level-3 (SSSE3) builds of the real FFT codelets.
#define DSP_SSE_LEVEL 3
#include "dsp/realfft/realfft_codelets_sse.inc"
