#pragma once
// Narrowing conversion kernels of the SSE builds, beside the float-to-int16 ones: float and double to
// 8-, 16- and 32-bit integers scaled by 2^-scale (the factor of dspScaleFactorSplatA/B: 0 from scale 150,
// +infinity from -128), and int64 to int32 by a rounding shift. No operation calls them; they check
// nothing (pointers valid, len >= 1; the source is read again after the destination is written, so the
// two must not overlap) and leave the caller's rounding field and invalid-operation flag as they were.

#include <cstdint>

#include "dsp/dispatch.h"

// Rounding 0 truncates, any other value rounds to nearest with ties to even (round-to-nearest is set
// for the call when the caller's mode is another). Out-of-range values saturate: the upper clamp comes
// before the conversion (a NaN product takes the bound), values below the int32 range convert to
// 0x80000000 and narrow to the lowest value. A NaN source element gives 0: the kernels with a second
// pass clear it when the invalid-operation flag was raised; the U16 kernel's lower clamp turns it into 0.
DSP_DECLARE_SSE_BUILDS(void, dspConvertF32ToS8Kernel, (const float* src, int8_t* dst, int len, int rounding, int scale));
DSP_DECLARE_SSE_BUILDS(void, dspConvertF32ToU8Kernel, (const float* src, uint8_t* dst, int len, int rounding, int scale));
DSP_DECLARE_SSE_BUILDS(void, dspConvertF32ToU16Kernel, (const float* src, uint16_t* dst, int len, int rounding, int scale));
DSP_DECLARE_SSE_BUILDS(void, dspConvertF64ToS32Kernel, (const double* src, int32_t* dst, int len, int rounding, int scale));
// Values of 2^31 and above (and +infinity) give 2147483647.
DSP_DECLARE_SSE_BUILDS(void, dspConvertF32ToS32Kernel, (const float* src, int32_t* dst, int len, int rounding, int scale));

// Half away from zero, by adding the largest float below one half (to the magnitude for S8, to the value
// for U8, whose negative values end at 0 anyway) in the caller's rounding mode and truncating; then
// saturated. A NaN gives 127 (S8) or 255 (U8), as the upper clamp turns it into the bound.
DSP_DECLARE_SSE_BUILDS(void, dspConvertF32ToS8HalfAwayKernel, (const float* src, int8_t* dst, int len, int scale));
DSP_DECLARE_SSE_BUILDS(void, dspConvertF32ToU8HalfAwayKernel, (const float* src, uint8_t* dst, int len, int scale));

// Half away from zero as above (adding to the value; negative values end at 0). A NaN gives 0.
DSP_DECLARE_SSE_BUILDS(void, dspConvertF32ToU16HalfAwayKernel, (const float* src, uint16_t* dst, int len, int scale));
// Half away from zero by adding exactly 0.5 to the magnitude in double (in the caller's mode, so
// 0.49999999999999994 gives 1 under rounding to nearest). A NaN gives 2147483647.
DSP_DECLARE_SSE_BUILDS(void, dspConvertF64ToS32HalfAwayKernel, (const double* src, int32_t* dst, int len, int scale));
// Half away from zero by adding 0.5 to the magnitude under rounding toward zero, set for the whole call
// (the factor is formed before, in the caller's mode). A NaN gives 2147483647, or -2147483648 when its
// sign bit is set.
DSP_DECLARE_SSE_BUILDS(void, dspConvertF32ToS32HalfAwayKernel, (const float* src, int32_t* dst, int len, int scale));
// src[i] / 2^shift rounded half away from zero, saturated to the int32 range by the sign of src[i];
// shift 1 to 32. Worked in 128 bits, so no element near the int64 limits wraps.
DSP_DECLARE_SSE_BUILDS(void, dspConvertS64ToS32Kernel, (const int64_t* src, int32_t* dst, int len, int shift));
