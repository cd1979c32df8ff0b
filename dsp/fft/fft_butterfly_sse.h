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

// One group of four values in registers, and the butterflies on groups. Level 5 holds a whole group in
// one 256-bit register [re | im], so a product or an i-rotation exchanges the halves; each value is still
// formed by the same operations on the same operands (a + (-b) is a - b), so the bits are those of the
// four-lane form.
#if defined(__AVX__)
using Group = __m256;
inline Group loadGroup(const float* p) { return _mm256_loadu_ps(p); }
inline __m256 swapHalves(__m256 v) { return _mm256_permute2f128_ps(v, v, 1); }
inline __m256 signOfHalf(bool high)
{
    const __m128 z = _mm_setzero_ps(), m = _mm_set1_ps(-0.0f);
    return high ? _mm256_set_m128(m, z) : _mm256_set_m128(z, m);
}
template <bool Interleave>
inline void storeGroupAt(float* p, Group v)
{
    if constexpr (Interleave) {
        const __m128 re = _mm256_castps256_ps128(v), im = _mm256_extractf128_ps(v, 1);
        _mm_storeu_ps(p, _mm_unpacklo_ps(re, im));
        _mm_storeu_ps(p + 4, _mm_unpackhi_ps(re, im));
    } else {
        _mm256_storeu_ps(p, v);
    }
}
// Two neighbouring groups as eight (re, im) pairs.
inline void storeInterleavedPair(float* p, Group a, Group b)
{
    const __m256 re = _mm256_permute2f128_ps(a, b, 0x20), im = _mm256_permute2f128_ps(a, b, 0x31);
    const __m256 lo = _mm256_unpacklo_ps(re, im), hi = _mm256_unpackhi_ps(re, im);
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}
// x times the twiddle rows (c, d): x [c | c] + swap(x) [-d | d]; the conjugate: [d | -d].
template <bool Fwd>
inline Group mulGroup(Group x, const float* rows)
{
    const __m256 c = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(rows));
    const __m256 d = _mm256_xor_ps(_mm256_broadcast_ps(reinterpret_cast<const __m128*>(rows + 4)), signOfHalf(Fwd));
    return _mm256_add_ps(_mm256_mul_ps(x, c), _mm256_mul_ps(swapHalves(x), d));
}
inline Group addGroup(Group a, Group b) { return _mm256_add_ps(a, b); }
inline Group subGroup(Group a, Group b) { return _mm256_sub_ps(a, b); }
template <bool Fwd>
inline void combineGroups(Group x0, Group u1, Group u2, Group u3, Group& o0, Group& o1, Group& o2, Group& o3)
{
    const __m256 a = _mm256_add_ps(x0, u1), b = _mm256_sub_ps(x0, u1), c = _mm256_add_ps(u2, u3), d = _mm256_sub_ps(u2, u3);
    o0 = _mm256_add_ps(a, c);
    o2 = _mm256_sub_ps(a, c);
    const __m256 s = _mm256_xor_ps(swapHalves(d), signOfHalf(true));  // (d.im, -d.re) = -i d
    o1 = Fwd ? _mm256_sub_ps(b, s) : _mm256_add_ps(b, s);
    o3 = Fwd ? _mm256_add_ps(b, s) : _mm256_sub_ps(b, s);
}
#else
using Group = C4;
inline Group loadGroup(const float* p) { return loadSplit(p); }
template <bool Interleave>
inline void storeGroupAt(float* p, Group v)
{
    storeGroup<Interleave>(p, v);
}
template <bool Fwd>
inline Group mulGroup(Group x, const float* rows)
{
    return mul<Fwd>(x, rows);
}
inline Group addGroup(Group a, Group b) { return add(a, b); }
inline Group subGroup(Group a, Group b) { return sub(a, b); }
template <bool Fwd>
inline void combineGroups(Group x0, Group u1, Group u2, Group u3, Group& o0, Group& o1, Group& o2, Group& o3)
{
    combine4<Fwd>(x0, u1, u2, u3, o0, o1, o2, o3);
}
#endif

// The radix-4 butterfly on groups (24-float twiddle group) and the radix-2 one (8-float group).
template <bool Fwd>
inline void butterfly4(Group& x0, Group& x1, Group& x2, Group& x3, const float* group)
{
    combineGroups<Fwd>(x0, mulGroup<Fwd>(x1, group + 8), mulGroup<Fwd>(x2, group), mulGroup<Fwd>(x3, group + 16), x0, x1, x2, x3);
}
template <bool Fwd>
inline void butterfly2(Group& a, Group& x, const float* group)
{
    const Group y = mulGroup<Fwd>(x, group);
    x = subGroup(a, y);
    a = addGroup(a, y);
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
#if defined(__AVX__)
        if (Interleave && q % 16 == 0) {
            // Two neighbouring groups at a time, interleaved together into two 32-byte stores.
            for (size_t f = 0; f < q; f += 16) {
                Group x[2][4];
#pragma GCC unroll 2
                for (size_t g = 0; g < 2; ++g) {
#pragma GCC unroll 4
                    for (size_t t = 0; t < 4; ++t) x[g][t] = loadGroup(s + f + 8 * g + t * q);
                    butterfly4<Fwd>(x[g][0], x[g][1], x[g][2], x[g][3], twiddles + 3 * (f + 8 * g));
                }
#pragma GCC unroll 4
                for (size_t t = 0; t < 4; ++t) storeInterleavedPair(d + f + t * q, x[0][t], x[1][t]);
            }
            continue;
        }
#endif
        for (size_t f = 0; f < q; f += 8) {
            Group x0 = loadGroup(s + f), x1 = loadGroup(s + f + q), x2 = loadGroup(s + f + 2 * q), x3 = loadGroup(s + f + 3 * q);
            butterfly4<Fwd>(x0, x1, x2, x3, twiddles + 3 * f);
            storeGroupAt<Interleave>(d + f, x0);
            storeGroupAt<Interleave>(d + f + q, x1);
            storeGroupAt<Interleave>(d + f + 2 * q, x2);
            storeGroupAt<Interleave>(d + f + 3 * q, x3);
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
        for (size_t f = 0; f < h; f += 8) {
            Group a = loadGroup(s + f), x = loadGroup(s + f + h);
            butterfly2<Fwd>(a, x, twiddles + f);
            storeGroupAt<Interleave>(d + f, a);
            storeGroupAt<Interleave>(d + f + h, x);
        }
    }
}

// The last two stages of an odd order in one pass: the radix-4 stage of block length n/2 on both halves,
// then the radix-2 stage of block length n across them.
template <bool Fwd, bool Interleave>
inline void radix8Last(const float* src, float* dst, size_t n, const float* radix4, const float* radix2)
{
    const size_t q = n / 4, h = n;  // floats per quarter of a half, per half
    for (size_t f = 0; f < q; f += 8) {
        Group x[2][4];
#pragma GCC unroll 2
        for (size_t half = 0; half < 2; ++half) {
#pragma GCC unroll 4
            for (size_t t = 0; t < 4; ++t) x[half][t] = loadGroup(src + f + t * q + half * h);
            butterfly4<Fwd>(x[half][0], x[half][1], x[half][2], x[half][3], radix4 + 3 * f);
        }
#pragma GCC unroll 4
        for (size_t t = 0; t < 4; ++t) {
            butterfly2<Fwd>(x[0][t], x[1][t], radix2 + f + t * q);
            storeGroupAt<Interleave>(dst + f + t * q, x[0][t]);
            storeGroupAt<Interleave>(dst + f + t * q + h, x[1][t]);
        }
    }
}

#if defined(__AVX__)
// Eight neighbouring positions in two 256-bit registers, real and imaginary parts apart, so that the
// butterflies are vertical: the same operations on the same operands as the four-lane form.
struct Lanes {
    __m256 re, im;
};

template <bool Fwd>
inline Lanes mulLanes(Lanes x, float c, float d)
{
    const __m256 vc = _mm256_set1_ps(c), vd = _mm256_set1_ps(d);
    if constexpr (Fwd)
        return {_mm256_add_ps(_mm256_mul_ps(x.re, vc), _mm256_mul_ps(x.im, vd)), _mm256_sub_ps(_mm256_mul_ps(x.im, vc), _mm256_mul_ps(x.re, vd))};
    else
        return {_mm256_sub_ps(_mm256_mul_ps(x.re, vc), _mm256_mul_ps(x.im, vd)), _mm256_add_ps(_mm256_mul_ps(x.im, vc), _mm256_mul_ps(x.re, vd))};
}

// a = x0 + u1, b = x0 - u1, c = u2 + u3, d = u2 - u3 into (a + c, b -/+ i d, a - c, b +/- i d).
template <bool Fwd>
inline void combineLanes(Lanes x0, Lanes u1, Lanes u2, Lanes u3, Lanes& o0, Lanes& o1, Lanes& o2, Lanes& o3)
{
    const __m256 ar = _mm256_add_ps(x0.re, u1.re), ai = _mm256_add_ps(x0.im, u1.im);
    const __m256 br = _mm256_sub_ps(x0.re, u1.re), bi = _mm256_sub_ps(x0.im, u1.im);
    const __m256 cr = _mm256_add_ps(u2.re, u3.re), ci = _mm256_add_ps(u2.im, u3.im);
    const __m256 dr = _mm256_sub_ps(u2.re, u3.re), di = _mm256_sub_ps(u2.im, u3.im);
    o0 = {_mm256_add_ps(ar, cr), _mm256_add_ps(ai, ci)};
    o2 = {_mm256_sub_ps(ar, cr), _mm256_sub_ps(ai, ci)};
    const Lanes minusI = {_mm256_add_ps(br, di), _mm256_sub_ps(bi, dr)};
    const Lanes plusI = {_mm256_sub_ps(br, di), _mm256_add_ps(bi, dr)};
    o1 = Fwd ? plusI : minusI;
    o3 = Fwd ? minusI : plusI;
}

// Eight neighbouring positions (two groups) of split-4 data.
inline Lanes loadPositions8(const float* p)
{
    const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
    return {_mm256_permute2f128_ps(a, b, 0x20), _mm256_permute2f128_ps(a, b, 0x31)};
}
// A twiddle row of eight positions: four from the group at g, four from the next group.
inline __m256 rows8(const float* g, size_t next)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(g)), _mm_load_ps(g + next), 1);
}
template <bool Fwd>
inline Lanes mulRows8(Lanes x, const float* g, size_t next)
{
    const __m256 c = rows8(g, next), d = rows8(g + 4, next);
    if constexpr (Fwd)
        return {_mm256_add_ps(_mm256_mul_ps(x.re, c), _mm256_mul_ps(x.im, d)), _mm256_sub_ps(_mm256_mul_ps(x.im, c), _mm256_mul_ps(x.re, d))};
    else
        return {_mm256_sub_ps(_mm256_mul_ps(x.re, c), _mm256_mul_ps(x.im, d)), _mm256_add_ps(_mm256_mul_ps(x.im, c), _mm256_mul_ps(x.re, d))};
}
template <bool Fwd>
inline void butterfly4x8(Lanes& x0, Lanes& x1, Lanes& x2, Lanes& x3, const float* g)
{
    combineLanes<Fwd>(x0, mulRows8<Fwd>(x1, g + 8, 24), mulRows8<Fwd>(x2, g, 24), mulRows8<Fwd>(x3, g + 16, 24), x0, x1, x2, x3);
}
#endif

}  // namespace fftsse
}  // namespace
