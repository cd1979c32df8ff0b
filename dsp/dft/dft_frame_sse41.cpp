// Level-4 (SSE4.1) builds of the mixed-radix frame operations.
#define DSP_SSE_LEVEL 4
#include "dsp/dft/dft_frame_sse.inc"
