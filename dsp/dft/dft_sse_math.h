#pragma once
// Complex arithmetic of the SSE DFT kernels on two register forms: S4, four elements in split-four
// order (a register of real parts, one of imaginary parts), and V2, two interleaved elements in one
// register (or one in its low half). Every operation rounds to single precision; a product by +/- i
// only exchanges parts and flips a sign, so u + i v is formed as (u.re - v.im, u.im + v.re) and no
// multiplication by -1 happens. Twiddles are stored as (cos, -sin); Fwd kernels use their conjugate.
//
// Included only by dsp/dft/*_sse.inc after dsp/sse_build.h: internal linkage, so each level keeps its
// own copy compiled with its flags.

#include <immintrin.h>

#include <cstdint>

#include "dsp/dft/dft_kernels.h"
#include "dsp/fft/fft_butterfly_sse.h"
#include "dsp/sse_util.h"

namespace {
namespace dftsse {

// Row r of this level's constant table.
inline __m128 constantRow(int r) { return _mm_load_ps(reinterpret_cast<const float*>(DSP_BUILD(dspDftRadixConstants)[r])); }
inline __m128 signLanes13() { return constantRow(0); }
inline __m128 signLanes02() { return constantRow(7); }

// Four elements in split-four order; sums, differences and twiddle products are the FFT's.
using S4 = fftsse::C4;
struct V2 {
    __m128 v;
};

using fftsse::add;
using fftsse::sub;
inline S4 mul(__m128 c, S4 a) { return {_mm_mul_ps(c, a.re), _mm_mul_ps(c, a.im)}; }
inline V2 add(V2 a, V2 b) { return {_mm_add_ps(a.v, b.v)}; }
inline V2 sub(V2 a, V2 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline V2 mul(__m128 c, V2 a) { return {_mm_mul_ps(c, a.v)}; }

// a + r v and a - r v with r = i for Fwd, -i for the exponent -1 (Inv) kernels.
template <bool Fwd>
inline S4 plusRot(S4 a, S4 v)
{
    if constexpr (Fwd)
        return {_mm_sub_ps(a.re, v.im), _mm_add_ps(a.im, v.re)};
    else
        return {_mm_add_ps(a.re, v.im), _mm_sub_ps(a.im, v.re)};
}
template <bool Fwd>
inline S4 minusRot(S4 a, S4 v)
{
    return plusRot<!Fwd>(a, v);
}

inline __m128 swapParts(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)); }

// r v itself, for the interleaved form: the parts exchanged, then one of them negated.
template <bool Fwd>
inline __m128 rot(__m128 v)
{
    return _mm_xor_ps(swapParts(v), Fwd ? signLanes02() : signLanes13());
}
template <bool Fwd>
inline V2 plusRot(V2 a, V2 v)
{
    return {_mm_add_ps(a.v, rot<Fwd>(v.v))};
}
template <bool Fwd>
inline V2 minusRot(V2 a, V2 v)
{
    return {_mm_sub_ps(a.v, rot<Fwd>(v.v))};
}

// x times the twiddle rows (four cosines, four negated sines), or their conjugate for Fwd.
template <bool Fwd>
inline S4 twiddle(S4 x, const float* rows)
{
    return fftsse::mul<Fwd>(x, rows);
}

// Two interleaved values times the two interleaved twiddles w (16-byte aligned), or their conjugates.
template <bool Fwd>
inline V2 twiddle(V2 x, const float* w)
{
    const __m128 t = _mm_load_ps(w);
    const __m128 c = _mm_shuffle_ps(t, t, _MM_SHUFFLE(2, 2, 0, 0)), d = _mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 3, 1, 1));
    const __m128 cross = _mm_mul_ps(swapParts(x.v), d);
    return {_mm_add_ps(_mm_mul_ps(x.v, c), _mm_xor_ps(cross, Fwd ? signLanes13() : signLanes02()))};
}

// Element e of an array in split-four order (e a multiple of 4), or interleaved.
inline S4 loadS4(const float* p, int64_t e) { return fftsse::loadSplit(p + 2 * e); }
inline void storeS4(float* p, int64_t e, S4 v) { fftsse::storeSplit(p + 2 * e, v); }
// A split-four group at p, with 16-byte aligned accesses when Aligned.
template <bool Aligned>
inline S4 loadQuad(const float* p)
{
    if constexpr (Aligned)
        return {_mm_load_ps(p), _mm_load_ps(p + 4)};
    else
        return fftsse::loadSplit(p);
}
template <bool Aligned>
inline void storeQuad(float* p, S4 v)
{
    if constexpr (Aligned) {
        _mm_store_ps(p, v.re);
        _mm_store_ps(p + 4, v.im);
    } else {
        fftsse::storeSplit(p, v);
    }
}
inline V2 loadPair(const float* p, int64_t e) { return {_mm_loadu_ps(p + 2 * e)}; }
inline void storePair(float* p, int64_t e, V2 v) { _mm_storeu_ps(p + 2 * e, v.v); }
inline V2 loadOne(const float* p, int64_t e) { return {sse::load2(p + 2 * e)}; }
inline void storeOne(float* p, int64_t e, V2 v) { sse::store2(p + 2 * e, v.v); }
// Elements e0 and e1 into the low and high halves.
inline V2 loadTwo(const float* p, int64_t e0, int64_t e1)
{
    return {_mm_loadh_pi(sse::load2(p + 2 * e0), reinterpret_cast<const __m64*>(p + 2 * e1))};
}

}  // namespace dftsse
}  // namespace
