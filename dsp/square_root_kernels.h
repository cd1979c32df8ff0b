#pragma once
// Square-root kernels of other element types, beside the float kernel of dspSqrtF32InPlace: principal
// roots of complex floats, complex doubles and complex int16 values, roots of doubles, and roots of
// integers scaled by 2^-scale with 16-bit results. No operation calls them; they check nothing (pointers
// valid, len >= 1; dst may be src, other overlaps are not supported). Levels 2 to 5 only.

#include <cstdint>

#include "dsp/complex32.h"
#include "dsp/dispatch.h"
#include "dsp/threshold_complex.h"

// The principal root: with a = x/2, b = y/2, s = sqrt(a^2 + b^2), u = sqrt(|a| + s), v = |b|/u, the
// result is u + iv when a is not negative, v + iu otherwise, the imaginary part negated when b is
// negative; a zero element gives a zero root. Levels 4 and 5 judge the signs by comparison (a negative
// zero counts as not negative); levels 2 and 3 by the sign bits, except for a leading element taken
// alone when dst lies 8 bytes past a 16-byte boundary, which they judge by comparison.
DSP_DECLARE_SSE3_UP_BUILDS(void, dspSqrtC32Kernel, (const DspComplex32* src, DspComplex32* dst, int len));
// The same in double, the signs by comparison. Pairs share one division (w = 1/(u0 u1), then
// 1/u0 = u1 w and 1/u1 = u0 w); a last odd element divides alone; a divisor u of 0 is taken as 0.5.
DSP_DECLARE_SSE3_UP_BUILDS(void, dspSqrtC64Kernel, (const DspComplex64* src, DspComplex64* dst, int len));
// Correctly rounded roots; a negative element gives NaN and makes the result nonzero (-0 gives -0 and
// is not counted). The caller's invalid-operation flag is left as it was.
DSP_DECLARE_SSE3_UP_BUILDS(int, dspSqrtF64Kernel, (const double* src, double* dst, int len));

// The integer nearest to sqrt(x) * 2^-scale, ties to even, at most 32767 (int16 results) or 65535
// (uint16), exact for every element and scale. A negative element gives 0 and makes the result
// nonzero, whatever the scale.
DSP_DECLARE_SSE3_UP_BUILDS(int, dspSqrtS16ScaledKernel, (const int16_t* src, int16_t* dst, int len, int scale));
DSP_DECLARE_SSE3_UP_BUILDS(void, dspSqrtU16ScaledKernel, (const uint16_t* src, uint16_t* dst, int len, int scale));
DSP_DECLARE_SSE3_UP_BUILDS(int, dspSqrtS32ToS16ScaledKernel, (const int32_t* src, int16_t* dst, int len, int scale));
DSP_DECLARE_SSE3_UP_BUILDS(int, dspSqrtS64ToS16ScaledKernel, (const int64_t* src, int16_t* dst, int len, int scale));
// Principal root of (x, y) int16 pairs in integers: R = nearest root of x^2 + y^2 (taken as 2^31 - 1
// for the one sum that passes it), real part the nearest root of ceil((R + x) / 2), imaginary part that
// of ceil((R - x) / 2) negated when y < 0; the roots are converted in the caller's rounding mode.
DSP_DECLARE_SSE3_UP_BUILDS(void, dspSqrtCS16Kernel, (const int16_t* src, int16_t* dst, int len));
