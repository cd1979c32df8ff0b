// Level-1 (SSE2) builds of the mixed-radix frame operations.
#define DSP_SSE_LEVEL 1
#include "dsp/dft/dft_frame_sse.inc"
