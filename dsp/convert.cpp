/*
 * Defines the two sample-conversion entries declared in convert.h through DSP_ENTRY, each with the
 * argument list it passes on.
 */
#include "dsp/convert.h"

DSP_ENTRY(DspStatus, dspConvertS16ToF32, (const int16_t* src, float* dst, int len, int scale), (src, dst, len, scale))
DSP_ENTRY(DspStatus, dspConvertF32ToS16, (const float* src, int16_t* dst, int len, int rounding, int scale),
          (src, dst, len, rounding, scale))
