// Level-4 (SSE4.1) builds of the 32-point codelets.
#define DSP_SSE_LEVEL 4
#include "dsp/fft/fft32_sse.inc"
