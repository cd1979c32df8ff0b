// Level-2 (SSE3) builds of the 32-point codelets.
#define DSP_SSE_LEVEL 2
#include "dsp/fft/fft32_sse.inc"
