#pragma once
// Sample conversions between 16-bit integers and floats, scaled by a power of two (the factor 2^-scale).

#include <xmmintrin.h>

#include <cstdint>

#include "dsp/dispatch.h"

// dst[i] = src[i] * 2^-scale; scale 0 converts without a factor, any other scale is clamped to -112..126,
// so every result is exact. -8 for a null src or dst, -6 for len <= 0.
DspStatus dspConvertS16ToF32(const int16_t* src, float* dst, int len, int scale);

// dst[i] = src[i] * 2^-scale rounded (0 toward zero, 1 nearest with ties to even, any other value nearest
// with ties away from zero) and saturated to -32768..32767; a NaN gives 0 under rounding 0 and 1.
// -8 for a null src or dst, -6 for len <= 0. Leaves the caller's rounding mode as it was.
DspStatus dspConvertF32ToS16(const float* src, int16_t* dst, int len, int rounding, int scale);

DSP_DECLARE_BUILDS(DspStatus, dspConvertS16ToF32, (const int16_t* src, float* dst, int len, int scale));
DSP_DECLARE_BUILDS(DspStatus, dspConvertF32ToS16, (const float* src, int16_t* dst, int len, int rounding, int scale));

// Kernels of the SSE builds.
DSP_DECLARE_SSE_BUILDS(void, dspConvertS16ToF32Kernel, (const int16_t* src, float* dst, int len));
DSP_DECLARE_SSE_BUILDS(void, dspConvertS16ToF32ScaledKernel, (const int16_t* src, float* dst, int len, const float* factor));
DSP_DECLARE_SSE_BUILDS(void, dspConvertF32ToS16Kernel, (const float* src, int16_t* dst, int len, int rounding, int scale));
DSP_DECLARE_SSE_BUILDS(void, dspConvertF32ToS16HalfAwayKernel, (const float* src, int16_t* dst, int len, int scale));
// The factor 2^-scale (scale not 0) in four lanes, formed by halving or doubling 1.0 in single precision,
// so 0 for scale >= 150 and +infinity for scale <= -128. B is the same function for the half-away kernels.
DSP_DECLARE_SSE_BUILDS(__m128, dspScaleFactorSplatA, (int scale));
DSP_DECLARE_SSE_BUILDS(__m128, dspScaleFactorSplatB, (int scale));

// The generic build's conversion of an x87 value to int32 by truncation, whatever the x87 rounding
// control says (it is set to truncate for the store and restored); 0x80000000 for NaN and out of range.
int32_t dspTruncToInt32X87(long double value);
