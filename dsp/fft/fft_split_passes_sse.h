#pragma once
// Passes of the split-array FFT kernels over a work area of groups (four real parts, then four imaginary
// parts). Included only by dsp/fft/*_sse.inc after dsp/sse_build.h: internal linkage, each level its own
// copy compiled with its flags.
//
// The butterflies are those of dsp/fft/fft_butterfly_sse.h: the untwiddled radix-4 butterfly is its
// combine4 on the four legs, the twiddled one its radix4 / butterfly4 (leg 1 w^2k, leg 2 w^k, leg 3 w^3k
// in the bit-reversed data), so the bits are those of the interleaved kernels.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "dsp/fft/fft_butterfly_sse.h"

namespace {
namespace fftsplit {

using fftsse::C4;

// The radix-4 sub-table of block length 4L starts 2L - 8 floats into the twiddle table (2L - 16 in level
// 1's odd-order table, which starts at L = 8); the radix-2 sub-table of an odd order n - 8 floats in.
inline const float* radix4Table(const float* twiddles, size_t L, bool fromEight)
{
    return twiddles + 2 * L - (fromEight ? 16 : 8);
}

inline void transpose(__m128& a, __m128& b, __m128& c, __m128& d) { _MM_TRANSPOSE4_PS(a, b, c, d); }

inline void storeGroup(float* p, __m128 re, __m128 im)
{
    _mm_storeu_ps(p, re);
    _mm_storeu_ps(p + 4, im);
}

// The untwiddled butterflies of four quadruples given lane by lane (leg t of quadruple l in lane l of
// p[t]), stored as groups at g[0] .. g[3] (lane l into g[l]).
template <bool Fwd>
inline void untwiddledToGroups(C4 p[4], float* const g[4])
{
    C4 y[4];
    fftsse::combine4<Fwd>(p[0], p[1], p[2], p[3], y[0], y[1], y[2], y[3]);
    transpose(y[0].re, y[1].re, y[2].re, y[3].re);
    transpose(y[0].im, y[1].im, y[2].im, y[3].im);
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) storeGroup(g[l], y[l].re, y[l].im);
}

// The untwiddled butterflies of four quadruples given lane by lane, then the radix-4 butterflies of
// block length 16 (record `record`) across them: the 16 values of four consecutive groups at out.
template <bool Fwd>
inline void sixteenToGroups(C4 p[4], float* out, const float* record)
{
    C4 y[4];
    fftsse::combine4<Fwd>(p[0], p[1], p[2], p[3], y[0], y[1], y[2], y[3]);
    transpose(y[0].re, y[1].re, y[2].re, y[3].re);
    transpose(y[0].im, y[1].im, y[2].im, y[3].im);
    fftsse::radix4<Fwd>(y[0], y[1], y[2], y[3], record);
#pragma GCC unroll 4
    for (int t = 0; t < 4; ++t) storeGroup(out + 8 * t, y[t].re, y[t].im);
}

// The untwiddled butterflies of four quadruples given lane by lane, then the radix-2 butterflies of
// block length 8 with the eight-point constants (rows 0 and 1 of the radix constant table) on each pair.
template <bool Fwd>
inline void eightsToGroups(C4 p[4], float* out, const float* constants)
{
    C4 y[4];
    fftsse::combine4<Fwd>(p[0], p[1], p[2], p[3], y[0], y[1], y[2], y[3]);
    transpose(y[0].re, y[1].re, y[2].re, y[3].re);
    transpose(y[0].im, y[1].im, y[2].im, y[3].im);
    const __m128 c = _mm_load_ps(constants), d = _mm_load_ps(constants + 4);
#pragma GCC unroll 2
    for (int t = 0; t < 4; t += 2) {
        const C4 u = fftsse::mul<Fwd>(y[t + 1], c, d);
        storeGroup(out + 8 * t, _mm_add_ps(y[t].re, u.re), _mm_add_ps(y[t].im, u.im));
        storeGroup(out + 8 * t + 8, _mm_sub_ps(y[t].re, u.re), _mm_sub_ps(y[t].im, u.im));
    }
}

// Four consecutive quadruples of bit-reversed split data at re, im, lane by lane.
inline void loadQuadruples(const float* re, const float* im, C4 p[4])
{
    __m128 r[4], i[4];
#pragma GCC unroll 4
    for (int t = 0; t < 4; ++t) r[t] = _mm_loadu_ps(re + 4 * t), i[t] = _mm_loadu_ps(im + 4 * t);
    transpose(r[0], r[1], r[2], r[3]);
    transpose(i[0], i[1], i[2], i[3]);
#pragma GCC unroll 4
    for (int t = 0; t < 4; ++t) p[t] = {r[t], i[t]};
}

// Twiddled radix-4 passes of block length 4L, in place over `values` values of the area.
template <bool Fwd>
inline void radix4Pass(float* area, size_t values, size_t L, const float* sub)
{
    fftsse::radix4Blocks<Fwd, false>(area, area, L, values / (4 * L), sub);
}

// The group in registers as its real and imaginary rows.
inline __m128 realRow(fftsse::Group g)
{
#if defined(__AVX__)
    return _mm256_castps256_ps128(g);
#else
    return g.re;
#endif
}
inline __m128 imagRow(fftsse::Group g)
{
#if defined(__AVX__)
    return _mm256_extractf128_ps(g, 1);
#else
    return g.im;
#endif
}
inline void storeArrays(float* re, float* im, size_t v, fftsse::Group g)
{
    _mm_storeu_ps(re + v, realRow(g));
    _mm_storeu_ps(im + v, imagRow(g));
}

// The last radix-4 pass (block length n) from the area into natural-order split arrays.
template <bool Fwd>
inline void lastRadix4ToArraysByGroup(const float* area, float* re, float* im, size_t n, const float* sub)
{
    const size_t q = n / 4, qf = 2 * q;
    for (size_t f = 0; f < qf; f += 8) {
        fftsse::Group x[4];
#pragma GCC unroll 4
        for (size_t t = 0; t < 4; ++t) x[t] = fftsse::loadGroup(area + f + t * qf);
        fftsse::butterfly4<Fwd>(x[0], x[1], x[2], x[3], sub + 3 * f);
#pragma GCC unroll 4
        for (size_t t = 0; t < 4; ++t) storeArrays(re, im, f / 2 + t * q, x[t]);
    }
}

// The last radix-2 pass (block length n) from the area into natural-order split arrays.
template <bool Fwd>
inline void lastRadix2ToArraysByGroup(const float* area, float* re, float* im, size_t n, const float* sub)
{
    const size_t h = n / 2, hf = n;
    for (size_t f = 0; f < hf; f += 8) {
        fftsse::Group a = fftsse::loadGroup(area + f), x = fftsse::loadGroup(area + f + hf);
        fftsse::butterfly2<Fwd>(a, x, sub + f);
        storeArrays(re, im, f / 2, a);
        storeArrays(re, im, f / 2 + h, x);
    }
}

// The radix-4 pass of block length n/2 on both halves and the radix-2 pass of block length n in one sweep.
template <bool Fwd>
inline void lastRadix4Radix2ToArraysByGroup(const float* area, float* re, float* im, size_t n, const float* sub4, const float* sub2)
{
    const size_t L1 = n / 8, q = 2 * L1, h = n;  // floats per quarter of a half, per half
    for (size_t f = 0; f < q; f += 8) {
        fftsse::Group x[2][4];
#pragma GCC unroll 2
        for (size_t half = 0; half < 2; ++half) {
#pragma GCC unroll 4
            for (size_t t = 0; t < 4; ++t) x[half][t] = fftsse::loadGroup(area + f + t * q + half * h);
            fftsse::butterfly4<Fwd>(x[half][0], x[half][1], x[half][2], x[half][3], sub4 + 3 * f);
        }
#pragma GCC unroll 4
        for (size_t t = 0; t < 4; ++t) {
            fftsse::butterfly2<Fwd>(x[0][t], x[1][t], sub2 + f + t * q);
            storeArrays(re, im, f / 2 + t * L1, x[0][t]);
            storeArrays(re, im, f / 2 + t * L1 + n / 2, x[1][t]);
        }
    }
}

#if defined(__AVX__)
// Level 5: eight positions per register pair, real and imaginary parts apart (dsp/fft/fft_butterfly_sse.h),
// stored straight to the arrays; the same butterflies on the same operands.
inline void storeArrays8(float* re, float* im, size_t v, fftsse::Lanes x)
{
    _mm256_storeu_ps(re + v, x.re);
    _mm256_storeu_ps(im + v, x.im);
}
#endif

template <bool Fwd>
inline void lastRadix4ToArrays(const float* area, float* re, float* im, size_t n, const float* sub)
{
#if defined(__AVX__)
    if (n >= 32) {
        const size_t q = n / 4, qf = 2 * q;
        for (size_t f = 0; f < qf; f += 16) {
            fftsse::Lanes x[4];
#pragma GCC unroll 4
            for (size_t t = 0; t < 4; ++t) x[t] = fftsse::loadPositions8(area + f + t * qf);
            fftsse::butterfly4x8<Fwd>(x[0], x[1], x[2], x[3], sub + 3 * f);
#pragma GCC unroll 4
            for (size_t t = 0; t < 4; ++t) storeArrays8(re, im, f / 2 + t * q, x[t]);
        }
        return;
    }
#endif
    lastRadix4ToArraysByGroup<Fwd>(area, re, im, n, sub);
}

template <bool Fwd>
inline void lastRadix2ToArrays(const float* area, float* re, float* im, size_t n, const float* sub)
{
#if defined(__AVX__)
    if (n >= 16) {
        const size_t h = n / 2;
        for (size_t f = 0; f < n; f += 16) {
            const fftsse::Lanes a = fftsse::loadPositions8(area + f), x = fftsse::loadPositions8(area + f + n);
            const fftsse::Lanes y = fftsse::mulRows8<Fwd>(x, sub + f, 8);
            storeArrays8(re, im, f / 2, {_mm256_add_ps(a.re, y.re), _mm256_add_ps(a.im, y.im)});
            storeArrays8(re, im, f / 2 + h, {_mm256_sub_ps(a.re, y.re), _mm256_sub_ps(a.im, y.im)});
        }
        return;
    }
#endif
    lastRadix2ToArraysByGroup<Fwd>(area, re, im, n, sub);
}

template <bool Fwd>
inline void lastRadix4Radix2ToArrays(const float* area, float* re, float* im, size_t n, const float* sub4, const float* sub2)
{
#if defined(__AVX__)
    if (n >= 64) {
        const size_t L1 = n / 8, q = 2 * L1, h = n;
        for (size_t f = 0; f < q; f += 16) {
            fftsse::Lanes x[2][4];
#pragma GCC unroll 2
            for (size_t half = 0; half < 2; ++half) {
#pragma GCC unroll 4
                for (size_t t = 0; t < 4; ++t) x[half][t] = fftsse::loadPositions8(area + f + t * q + half * h);
                fftsse::butterfly4x8<Fwd>(x[half][0], x[half][1], x[half][2], x[half][3], sub4 + 3 * f);
            }
#pragma GCC unroll 4
            for (size_t t = 0; t < 4; ++t) {
                const fftsse::Lanes y = fftsse::mulRows8<Fwd>(x[1][t], sub2 + f + t * q, 8);
                storeArrays8(re, im, f / 2 + t * L1, {_mm256_add_ps(x[0][t].re, y.re), _mm256_add_ps(x[0][t].im, y.im)});
                storeArrays8(re, im, f / 2 + t * L1 + n / 2, {_mm256_sub_ps(x[0][t].re, y.re), _mm256_sub_ps(x[0][t].im, y.im)});
            }
        }
        return;
    }
#endif
    lastRadix4Radix2ToArraysByGroup<Fwd>(area, re, im, n, sub4, sub2);
}

// The groups of the area, each group's real parts to re and imaginary parts to im.
inline void copyToArrays(const float* area, float* re, float* im, size_t n)
{
    for (size_t v = 0; v < n; v += 4) {
        _mm_storeu_ps(re + v, _mm_loadu_ps(area + 2 * v));
        _mm_storeu_ps(im + v, _mm_loadu_ps(area + 2 * v + 4));
    }
}

// rev over the low `bits` bits.
inline size_t reverseBits(size_t k, int bits)
{
    size_t r = 0;
    for (int b = 0; b < bits; ++b) r |= ((k >> b) & 1u) << (bits - 1 - b);
    return r;
}

}  // namespace fftsplit
}  // namespace
