#pragma once
// Squares of unsigned 8-bit, signed and unsigned 16-bit and complex 16-bit vectors with a scale factor:
// dst[i] = src[i]^2 * 2^-scale, computed exactly, rounded once to the nearest integer with ties to even
// and saturated to the element type (complex: (re^2 - im^2, 2 re im), each part to -32768 .. 32767).
// Kernels only: no dispatch entry, no checks; len >= 1; dst may be src; any alignment, odd addresses too.
// Every scale factor is defined for the real kinds; the complex kernel takes -16 to 31 and clamps any
// other factor to that range.

#include <cstdint>

#include "dsp/dispatch.h"

// Interleaved complex with signed 16-bit parts, real part first.
struct DspComplexS16 {
    int16_t re;
    int16_t im;
};
static_assert(sizeof(DspComplexS16) == 4, "complex 16-bit vectors are pairs of 16-bit integers");

DSP_DECLARE_SSE_BUILDS(void, dspSqrU8Scaled, (const uint8_t* src, uint8_t* dst, int len, int scale));
DSP_DECLARE_SSE_BUILDS(void, dspSqrS16Scaled, (const int16_t* src, int16_t* dst, int len, int scale));
DSP_DECLARE_SSE_BUILDS(void, dspSqrU16Scaled, (const uint16_t* src, uint16_t* dst, int len, int scale));
DSP_DECLARE_SSE_BUILDS(void, dspSqrCS16Scaled, (const DspComplexS16* src, DspComplexS16* dst, int len, int scale));
