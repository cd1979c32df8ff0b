// Level-1 (SSE2) builds of the codelets of lengths 3 to 16.
#define DSP_SSE_LEVEL 1
#include "dsp/dft/codelets/codelets_sse.inc"
