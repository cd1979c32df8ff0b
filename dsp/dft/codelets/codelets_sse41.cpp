// Level-4 (SSE4.1) builds of the codelets of lengths 3 to 16.
#define DSP_SSE_LEVEL 4
#include "dsp/dft/codelets/codelets_sse.inc"
