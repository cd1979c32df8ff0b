/*
 * Defines the public product, square and square-root entries through DSP_ENTRY, each forwarding
 * its parameter list unchanged as the argument list.
 */
#include "dsp/square.h"

DSP_ENTRY(DspStatus, dspMulConstF32, (const float* src, float value, float* dst, int len), (src, value, dst, len))
DSP_ENTRY(DspStatus, dspSqrF32, (const float* src, float* dst, int len), (src, dst, len))
DSP_ENTRY(DspStatus, dspSqrF32InPlace, (float* srcdst, int len), (srcdst, len))
DSP_ENTRY(DspStatus, dspSqrtF32InPlace, (float* srcdst, int len), (srcdst, len))
