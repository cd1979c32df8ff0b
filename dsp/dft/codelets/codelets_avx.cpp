// Level-5 (AVX) builds of the codelets of lengths 3 to 16.
#define DSP_SSE_LEVEL 5
#include "dsp/dft/codelets/codelets_sse.inc"
