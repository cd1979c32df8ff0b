// Level-3 (SSSE3) builds of the codelets of lengths 3 to 16.
#define DSP_SSE_LEVEL 3
#include "dsp/dft/codelets/codelets_sse.inc"
