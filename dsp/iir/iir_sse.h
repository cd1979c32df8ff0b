#pragma once
// Helpers of the IIR kernels' SSE builds. Included only from dsp/iir/*_sse.inc, after dsp/sse_build.h:
// internal linkage, so each level file keeps its own copy compiled with its own flags.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "dsp/sse_util.h"

namespace {
namespace iirsse {

// Whether this build belongs to the Avx, Sse41 and Ssse3 family (recursion tables with D = 0).
constexpr bool kWholeNumeratorFamily = kDspLevel >= dspLevelSsse3;

// Scalar floats at any float address.
inline float get(const float* p) { return _mm_cvtss_f32(sse::load1(p)); }
inline void put(float* p, float v) { sse::store1(p, _mm_set_ss(v)); }

inline __m128 add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
inline __m128 mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
inline __m128 splat(float v) { return _mm_set1_ps(v); }
inline float lane(__m128 v, int k)
{
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return f[k];
}

// The float 2^-s for s in -127..126: 1.0 with s taken from its exponent field.
inline float powerOfTwo(int s) { return __builtin_bit_cast(float, static_cast<uint32_t>(127 - s) << 23); }

// The output scale 2^-sf as two factors whose product is exact for every sf: the second is 1 within
// -127..126. Past +-170 no float result changes any more, so sf is held there.
struct Scale {
    __m128 first, second;
    explicit Scale(int sf)
    {
        const int s = sf < -170 ? -170 : (sf > 170 ? 170 : sf);
        const int s1 = s < -127 ? -127 : (s > 126 ? 126 : s);
        first = _mm_set1_ps(powerOfTwo(s1));
        second = _mm_set1_ps(powerOfTwo(s - s1));
    }
    // v * 2^-sf, clamped to the 16-bit range (a NaN becomes -32768), rounded by the current mode.
    __m128i toInt32(__m128 v) const
    {
        const __m128 scaled = _mm_mul_ps(_mm_mul_ps(v, first), second);
        const __m128 clamped = _mm_min_ps(_mm_max_ps(scaled, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
        return _mm_cvtps_epi32(clamped);
    }
    int16_t toS16(float v) const { return static_cast<int16_t>(_mm_cvtsi128_si32(toInt32(_mm_set_ss(v)))); }
    // Four values to four 16-bit ones at p (any address).
    void store4(int16_t* p, __m128 v) const
    {
        const __m128i packed = _mm_packs_epi32(toInt32(v), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
    }
};

inline int16_t getS16(const int16_t* p)
{
    int16_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void putS16(int16_t* p, int16_t v) { __builtin_memcpy(p, &v, sizeof v); }

}  // namespace iirsse
}  // namespace
