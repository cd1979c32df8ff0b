// Level-2 (SSE3) builds of the codelets of lengths 3 to 16.
#define DSP_SSE_LEVEL 2
#include "dsp/dft/codelets/codelets_sse.inc"
