#pragma once
// Butterflies of the SSE radix passes on split-4 data (groups of four complex values stored as their four
// real parts, then their four imaginary parts). Included only by dsp/fft/*_sse.inc after dsp/sse_build.h:
// internal linkage, so each level keeps its own copy compiled with its flags.
//
// Twiddles are stored for the exponent -1 transform as rows of four cosines c and four negated sines d;
// the exponent +1 (Fwd) butterflies multiply by the conjugate. A product x w is formed as
// (x.re c - x.im d, x.im c + x.re d), each product rounded before the sum or difference; i z is
// (-z.im, z.re), formed without arithmetic.

#include <immintrin.h>

#include <cstddef>

namespace {
namespace fftsse {

struct C4 {
    __m128 re;
    __m128 im;
};

inline C4 add(C4 a, C4 b) { return {_mm_add_ps(a.re, b.re), _mm_add_ps(a.im, b.im)}; }
inline C4 sub(C4 a, C4 b) { return {_mm_sub_ps(a.re, b.re), _mm_sub_ps(a.im, b.im)}; }

inline C4 loadSplit(const float* p) { return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4)}; }
inline void storeSplit(float* p, C4 v)
{
    _mm_storeu_ps(p, v.re);
    _mm_storeu_ps(p + 4, v.im);
}
// The same four values as (re, im) pairs.
inline void storeInterleaved(float* p, C4 v)
{
    _mm_storeu_ps(p, _mm_unpacklo_ps(v.re, v.im));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(v.re, v.im));
}
template <bool Interleave>
inline void storeGroup(float* p, C4 v)
{
    if constexpr (Interleave)
        storeInterleaved(p, v);
    else
        storeSplit(p, v);
}

// x times the twiddle rows (c, d), or their conjugate for the exponent +1 transform.
template <bool Fwd>
inline C4 mul(C4 x, __m128 c, __m128 d)
{
    if constexpr (Fwd)
        return {_mm_add_ps(_mm_mul_ps(x.re, c), _mm_mul_ps(x.im, d)), _mm_sub_ps(_mm_mul_ps(x.im, c), _mm_mul_ps(x.re, d))};
    else
        return {_mm_sub_ps(_mm_mul_ps(x.re, c), _mm_mul_ps(x.im, d)), _mm_add_ps(_mm_mul_ps(x.im, c), _mm_mul_ps(x.re, d))};
}
template <bool Fwd>
inline C4 mul(C4 x, const float* rows)
{
    return mul<Fwd>(x, _mm_load_ps(rows), _mm_load_ps(rows + 4));
}

// The radix-4 step on twiddled legs: a = x0 + u1, b = x0 - u1, c = u2 + u3, d = u2 - u3 give a + c,
// b -/+ i d, a - c, b +/- i d (upper signs for the exponent -1 transform).
template <bool Fwd>
inline void combine4(C4 x0, C4 u1, C4 u2, C4 u3, C4& o0, C4& o1, C4& o2, C4& o3)
{
    const C4 a = add(x0, u1), b = sub(x0, u1), c = add(u2, u3), d = sub(u2, u3);
    o0 = add(a, c);
    o2 = sub(a, c);
    const C4 minusI = {_mm_add_ps(b.re, d.im), _mm_sub_ps(b.im, d.re)};  // b - i d
    const C4 plusI = {_mm_sub_ps(b.re, d.im), _mm_add_ps(b.im, d.re)};   // b + i d
    o1 = Fwd ? plusI : minusI;
    o3 = Fwd ? minusI : plusI;
}

// One radix-4 butterfly of four quarters: the quarter at offset 1 takes w^2k, at offset 2 w^k, at
// offset 3 w^3k (the 24-float group: rows of w^k, then w^2k, then w^3k).
template <bool Fwd>
inline void radix4(C4& x0, C4& x1, C4& x2, C4& x3, const float* group)
{
    combine4<Fwd>(x0, mul<Fwd>(x1, group + 8), mul<Fwd>(x2, group), mul<Fwd>(x3, group + 16), x0, x1, x2, x3);
}

// count blocks of 4 quarter values (quarter a multiple of 4), the twiddle groups restarting every block.
// src may be dst; the outputs are stored split-4 or interleaved.
template <bool Fwd, bool Interleave>
inline void radix4Blocks(const float* src, float* dst, size_t quarter, size_t count, const float* twiddles)
{
    const size_t q = 2 * quarter;  // floats per quarter
    for (size_t b = 0; b < count; ++b) {
        const float* s = src + 4 * q * b;
        float* d = dst + 4 * q * b;
        const float* t = twiddles;
        for (size_t f = 0; f < q; f += 8, t += 24) {
            C4 x0 = loadSplit(s + f), x1 = loadSplit(s + f + q), x2 = loadSplit(s + f + 2 * q), x3 = loadSplit(s + f + 3 * q);
            radix4<Fwd>(x0, x1, x2, x3, t);
            storeGroup<Interleave>(d + f, x0);
            storeGroup<Interleave>(d + f + q, x1);
            storeGroup<Interleave>(d + f + 2 * q, x2);
            storeGroup<Interleave>(d + f + 3 * q, x3);
        }
    }
}

// count blocks of 2 half values: a + x w, a - x w, with 8-float twiddle groups restarting every block.
template <bool Fwd, bool Interleave>
inline void radix2Blocks(const float* src, float* dst, size_t half, size_t count, const float* twiddles)
{
    const size_t h = 2 * half;
    for (size_t b = 0; b < count; ++b) {
        const float* s = src + 2 * h * b;
        float* d = dst + 2 * h * b;
        const float* t = twiddles;
        for (size_t f = 0; f < h; f += 8, t += 8) {
            const C4 a = loadSplit(s + f);
            const C4 y = mul<Fwd>(loadSplit(s + f + h), t);
            storeGroup<Interleave>(d + f, add(a, y));
            storeGroup<Interleave>(d + f + h, sub(a, y));
        }
    }
}

}  // namespace fftsse
}  // namespace
