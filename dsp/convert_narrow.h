#pragma once
// Narrowing conversion kernels of the SSE builds, beside the float-to-int16 ones: float and double to
// 8-, 16- and 32-bit integers scaled by 2^-scale (the factor of dspScaleFactorSplatA/B: 0 from scale 150,
// +infinity from -128), and int64 to int32 by a rounding shift. No operation calls them; they check
// nothing (pointers valid, len >= 1; the source is read again after the destination is written, so the
// two must not overlap) and leave the caller's rounding field and invalid-operation flag as they were.

#include <cstdint>

#include "dsp/dispatch.h"

// Half away from zero, by adding the largest float below one half (to the magnitude for S8, to the value
// for U8, whose negative values end at 0 anyway) in the caller's rounding mode and truncating; then
// saturated. A NaN gives 127 (S8) or 255 (U8), as the upper clamp turns it into the bound.
DSP_DECLARE_SSE_BUILDS(void, dspConvertF32ToS8HalfAwayKernel, (const float* src, int8_t* dst, int len, int scale));
DSP_DECLARE_SSE_BUILDS(void, dspConvertF32ToU8HalfAwayKernel, (const float* src, uint8_t* dst, int len, int scale));
