// Level-3 (SSSE3) builds of the 32-point codelets.
#define DSP_SSE_LEVEL 3
#include "dsp/fft/fft32_sse.inc"
