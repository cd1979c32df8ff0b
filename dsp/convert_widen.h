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
