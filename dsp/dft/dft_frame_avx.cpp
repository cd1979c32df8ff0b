// Level-5 (AVX) builds of the mixed-radix frame operations.
#define DSP_SSE_LEVEL 5
#include "dsp/dft/dft_frame_sse.inc"
