// Level-2 (SSE3) builds of the mixed-radix frame operations.
#define DSP_SSE_LEVEL 2
#include "dsp/dft/dft_frame_sse.inc"
