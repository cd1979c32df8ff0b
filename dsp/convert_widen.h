#pragma once
// Widening conversion kernels of the SSE builds, beside the sample conversions: integers to float or
// double, float to double and back, and half precision. No operation calls them; they check nothing
// (pointers valid, len >= 1) and leave the caller's MXCSR as it was.

#include <cstdint>

#include "dsp/dispatch.h"

// Exact: every value of the source type is a float (double).
DSP_DECLARE_SSE_BUILDS(void, dspConvertS8ToF32Kernel, (const int8_t* src, float* dst, int len));
DSP_DECLARE_SSE_BUILDS(void, dspConvertU8ToF32Kernel, (const uint8_t* src, float* dst, int len));
DSP_DECLARE_SSE_BUILDS(void, dspConvertS16ToF32UnscaledKernel, (const int16_t* src, float* dst, int len));
DSP_DECLARE_SSE_BUILDS(void, dspConvertU16ToF32Kernel, (const uint16_t* src, float* dst, int len));
DSP_DECLARE_SSE_BUILDS(void, dspConvertS32ToF64Kernel, (const int32_t* src, double* dst, int len));
DSP_DECLARE_SSE_BUILDS(void, dspConvertS16ToF64Kernel, (const int16_t* src, double* dst, int len));
DSP_DECLARE_SSE_BUILDS(void, dspConvertF32ToF64Kernel, (const float* src, double* dst, int len));
// Magnitudes beyond 2^24 are rounded in the caller's rounding mode.
DSP_DECLARE_SSE_BUILDS(void, dspConvertS32ToF32Kernel, (const int32_t* src, float* dst, int len));
// dst[i] = src[i] * *factor, one rounding in double.
DSP_DECLARE_SSE_BUILDS(void, dspConvertS16ToF64ScaledKernel, (const int16_t* src, double* dst, int len, const double* factor));
// Clamped to the largest finite float of either sign before the rounding (caller's mode), so nothing
// finite becomes infinite; infinities become +-FLT_MAX, a NaN stays NaN.
DSP_DECLARE_SSE_BUILDS(void, dspConvertF64ToF32Kernel, (const double* src, float* dst, int len));

// Half precision (a 16-bit pattern: sign, 5 exponent bits biased by 15, 10 mantissa bits). These leave
// the whole MXCSR, flags included, as the caller had it.
// Exact, subnormals, infinities and NaNs included.
DSP_DECLARE_SSE_BUILDS(void, dspConvertF16ToF32Kernel, (const uint16_t* src, float* dst, int len));
// Rounding 0 truncates (finite magnitudes of 65504 and more give 0x7BFF, a NaN a quiet NaN); any other
// value rounds to nearest with ties to even (65520 and more give infinity, a NaN 0x7FFF); the sign is
// kept. Results in the half's subnormal range are rounded twice: by the float product that scales them
// (in the caller's mode) and at the half's last bit.
DSP_DECLARE_SSE_BUILDS(void, dspConvertF32ToF16Kernel, (const float* src, uint16_t* dst, int len, int rounding));
// Rounding 0 truncates the mantissa, any other value rounds to nearest with ties to even.
DSP_DECLARE_SSE_BUILDS(void, dspConvertS16ToF16Kernel, (const int16_t* src, uint16_t* dst, int len, int rounding));
// value * 2^-scale converted to int32 (rounding 0 truncates, any other value uses the caller's mode) and
// saturated to int16; a NaN gives 0, an infinity 32767 or -32768 by its sign, and from scale 17 on every
// finite half gives 0.
DSP_DECLARE_SSE_BUILDS(void, dspConvertF16ToS16Kernel, (const uint16_t* src, int16_t* dst, int len, int rounding, int scale));
