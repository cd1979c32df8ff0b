#pragma once
// Helpers of the SSE builds. Included only from dsp/*_sse.inc: everything here has internal linkage, so
// each level file keeps its own copy, compiled with its own flags.
//
// Element loads and stores go through the unaligned integer forms, so any byte address works (the
// library accepts float arrays that are not even 4-byte aligned).

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
namespace sse {

inline uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
inline bool aligned16(const void* p) { return (addr(p) & 15) == 0; }

inline __m128 load1(const float* p) { return _mm_castsi128_ps(_mm_loadu_si32(p)); }
inline void store1(float* p, __m128 v) { _mm_storeu_si32(p, _mm_castps_si128(v)); }
inline __m128 load2(const float* p) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }
inline void store2(float* p, __m128 v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v)); }
inline __m128 load4(const float* p) { return _mm_loadu_ps(p); }
inline void store4(float* p, __m128 v) { _mm_storeu_ps(p, v); }

inline __m128 fromBits(uint32_t bits) { return _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(bits))); }

// Single steps that bring p to a 16-byte boundary: 0 to 3 when p is a multiple of 4, else none.
inline size_t alignSteps(const float* p)
{
    const uintptr_t a = addr(p);
    return (a & 3) ? 0 : ((16 - (a & 15)) & 15) >> 2;
}

// The layout of the element-wise kernels over the n elements of the written array d: a scalar loop
// below `vectorFrom` elements; otherwise single steps up to d's 16-byte boundary, steps of eight, and a
// scalar tail. one(i) handles element i, eight(i) elements i to i + 7. The results never depend on it.
template <class One, class Eight>
inline void elementSteps(const float* d, size_t n, size_t vectorFrom, One one, Eight eight)
{
    size_t i = 0;
    if (n >= vectorFrom) {
        const size_t head = alignSteps(d) < n ? alignSteps(d) : n;
        for (; i < head; ++i) one(i);
        for (; i + 8 <= n; i += 8) eight(i);
    }
    for (; i < n; ++i) one(i);
}

// Runs group(s, d) on whole groups of G elements, then once on the last partial group copied into
// zero-filled local arrays, so that every element passes through the same vector code. A group is
// read whole before it is written, so src may be dst when both have one element size.
template <size_t G, class S, class D, class Group>
inline void groups(const S* src, D* dst, size_t n, Group group)
{
    size_t i = 0;
    for (; i + G <= n; i += G) group(src + i, dst + i);
    if (i < n) {
        S in[G] = {};
        D out[G] = {};
        std::memcpy(in, src + i, (n - i) * sizeof(S));
        if constexpr (sizeof(S) == sizeof(D)) std::memcpy(out, dst + i, (n - i) * sizeof(D));
        group(static_cast<const S*>(in), static_cast<D*>(out));
        std::memcpy(dst + i, out, (n - i) * sizeof(D));
    }
}

inline __m128i select(__m128i mask, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }

// Signed 32-bit minimum and maximum per lane; without SSE4.1, a comparison and a select.
inline __m128i minS32(__m128i a, __m128i b)
{
#if defined(__SSE4_1__)
    return _mm_min_epi32(a, b);
#else
    return select(_mm_cmplt_epi32(a, b), a, b);
#endif
}

inline __m128i maxS32(__m128i a, __m128i b)
{
#if defined(__SSE4_1__)
    return _mm_max_epi32(a, b);
#else
    return select(_mm_cmpgt_epi32(a, b), a, b);
#endif
}

constexpr uint32_t kRoundingField = 0x6000;
constexpr uint32_t kInvalidFlag = 0x1;
constexpr uint32_t kDenormalFlag = 0x2;
constexpr uint32_t kDenormalsAreZero = 0x40;
constexpr uint32_t kInvalidMask = 0x80;
constexpr uint32_t kDenormalMask = 0x100;

// Puts back the caller's rounding field and invalid-operation flag (with denormals-are-zero cleared)
// when a conversion changed them; returns the register as the conversion left it.
inline uint32_t restoreMxcsr(uint32_t saved)
{
    const uint32_t now = _mm_getcsr();
    if ((now ^ saved) & (kRoundingField | kInvalidFlag)) _mm_setcsr(saved & ~kDenormalsAreZero);
    return now;
}

// A run-time choice turned into a compile-time one, so that hot loops carry no test of it:
// withFlag(cond, [&](auto flag) { ... decltype(flag)::value ... }).
template <bool B>
struct Flag {
    static constexpr bool value = B;
};

template <class F>
inline void withFlag(bool flag, F&& f)
{
    if (flag)
        f(Flag<true>{});
    else
        f(Flag<false>{});
}

// Stores four results at p, bypassing the cache when Streaming (p is then 16-byte aligned).
template <bool Streaming>
inline void store4(float* p, __m128 v)
{
    if constexpr (Streaming)
        _mm_stream_ps(p, v);
    else
        _mm_storeu_ps(p, v);
}

}  // namespace sse
}  // namespace
