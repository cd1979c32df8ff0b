// Level-3 (SSSE3) builds of the mixed-radix frame operations.
#define DSP_SSE_LEVEL 3
#include "dsp/dft/dft_frame_sse.inc"
