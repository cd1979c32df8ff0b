// Level-1 (SSE2) builds of the 32-point codelets.
#define DSP_SSE_LEVEL 1
#include "dsp/fft/fft32_sse.inc"
