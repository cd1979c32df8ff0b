#pragma once
// The loops of the SSE radix kernels of odd radix R, over a butterfly bf<T>(a, y) that maps R legs to R
// outputs on either register form of dsp/dft/dft_sse_math.h. Included only by dsp/dft/*_sse.inc after
// dsp/sse_build.h: internal linkage.

#include "dsp/dft/dft_sse_math.h"

namespace {
namespace dftsse {

// Where a first stage reads its legs: an interleaved array, or two float arrays of real and imaginary
// parts (element e at re[e], im[e]). at(offset) moves to a block's start.
struct InterleavedSource {
    const float* p;
    InterleavedSource at(int64_t offset) const { return {p + 2 * offset}; }
    V2 one(int64_t e) const { return loadOne(p, e); }
    V2 two(int64_t e0, int64_t e1) const { return loadTwo(p, e0, e1); }
};
struct SplitSource {
    const float* re;
    const float* im;
    SplitSource at(int64_t offset) const { return {re + offset, im + offset}; }
    V2 one(int64_t e) const { return {_mm_unpacklo_ps(sse::load1(re + e), sse::load1(im + e))}; }
    V2 two(int64_t e0, int64_t e1) const { return {_mm_movelh_ps(one(e0).v, one(e1).v)}; }
};

// Where a stage writes its outputs: back into a buffer in the layout of its data, or into two float
// arrays. quad takes four elements in split-four order, pair two interleaved ones, one the low element.
struct BufferSink {
    float* p;
    BufferSink at(int64_t offset) const { return {p + 2 * offset}; }
    template <bool Aligned>
    void quad(int64_t e, S4 v) const
    {
        storeQuad<Aligned>(p + 2 * e, v);
    }
    template <bool Aligned>
    void pair(int64_t e, V2 v) const
    {
        float* o = p + 2 * e;
        if constexpr (Aligned) {
            _mm_store_ps(o, v.v);
        } else {
            sse::store2(o, v.v);
            _mm_storeh_pi(reinterpret_cast<__m64*>(o + 2), v.v);
        }
    }
    void one(int64_t e, V2 v) const { storeOne(p, e, v); }
};
struct SplitSink {
    float* re;
    float* im;
    SplitSink at(int64_t offset) const { return {re + offset, im + offset}; }
    template <bool>
    void quad(int64_t e, S4 v) const
    {
        _mm_storeu_ps(re + e, v.re);
        _mm_storeu_ps(im + e, v.im);
    }
    template <bool>
    void pair(int64_t e, V2 v) const
    {
        sse::store2(re + e, _mm_shuffle_ps(v.v, v.v, _MM_SHUFFLE(3, 1, 2, 0)));
        sse::store2(im + e, _mm_shuffle_ps(v.v, v.v, _MM_SHUFFLE(2, 0, 3, 1)));
    }
    void one(int64_t e, V2 v) const
    {
        sse::store1(re + e, v.v);
        sse::store1(im + e, _mm_shuffle_ps(v.v, v.v, _MM_SHUFFLE(3, 2, 0, 1)));
    }
};

// First stage: for each block, butterflies two at a time (t in the low halves, t + 1 in the high ones)
// while Pairs, then one at a time; outputs interleaved.
template <int R, bool Pairs, class Source, class Butterfly>
void firstStageFrom(const Source& source, int stride, float* dst, int m, int count, const int32_t* index, Butterfly bf)
{
    for (int j = 0; j < count; ++j) {
        const Source base = source.at(index[j]);
        float* out = dst + 2 * static_cast<int64_t>(j) * m * R;
        int t = 0;
        for (; Pairs && t + 1 < m; t += 2) {
            V2 a[R], y[R];
            for (int l = 0; l < R; ++l) {
                const int64_t e = static_cast<int64_t>(t + l * m) * stride;
                a[l] = base.two(e, e + stride);
            }
            bf(a, y);
            for (int k = 0; k < R; ++k) {
                sse::store2(out + 2 * (t * R + k), y[k].v);
                _mm_storeh_pi(reinterpret_cast<__m64*>(out + 2 * ((t + 1) * R + k)), y[k].v);
            }
        }
        for (; t < m; ++t) {
            V2 a[R], y[R];
            for (int l = 0; l < R; ++l) a[l] = base.one(static_cast<int64_t>(t + l * m) * stride);
            bf(a, y);
            for (int k = 0; k < R; ++k) storeOne(out, t * R + k, y[k]);
        }
    }
}
template <int R, bool Pairs, class Butterfly>
void firstStage(const float* src, int stride, float* dst, int m, int count, const int32_t* index, Butterfly bf)
{
    firstStageFrom<R, Pairs>(InterleavedSource{src}, stride, dst, m, count, index, bf);
}

// Twiddled stage on split-four data (L a multiple of 4): four butterflies per step, every leg but 0
// twiddled, the group's R - 1 twiddle rows after the previous group's.
template <int R, bool Fwd, bool Aligned, class Sink, class Butterfly>
void stageSplitTo(const float* src, const Sink& sink, int L, int count, const float* twiddles, Butterfly bf)
{
    for (int b = 0; b < count; ++b) {
        const float* in = src + 2 * static_cast<int64_t>(b) * R * L;
        const Sink out = sink.at(static_cast<int64_t>(b) * R * L);
        const float* w = twiddles;
        for (int g = 0; g < L; g += 4, w += 8 * (R - 1)) {
            S4 a[R], y[R];
            a[0] = loadQuad<Aligned>(in + 2 * g);
            for (int l = 1; l < R; ++l)
                a[l] = twiddle<Fwd>(loadQuad<Aligned>(in + 2 * (static_cast<int64_t>(l) * L + g)), w + 8 * (l - 1));
            bf(a, y);
            for (int k = 0; k < R; ++k) out.template quad<Aligned>(static_cast<int64_t>(k) * L + g, y[k]);
        }
    }
}
template <int R, bool Fwd, bool Aligned, class Butterfly>
void stageSplit(const float* src, float* dst, int L, int count, const float* twiddles, Butterfly bf)
{
    stageSplitTo<R, Fwd, Aligned>(src, BufferSink{dst}, L, count, twiddles, bf);
}

// Twiddled stage on interleaved data: for odd L butterfly 0 first, alone and untwiddled, then pairs
// (j, j + 1) from j = L mod 2, each with its 2 (R - 1) twiddles at element (R - 1) j. Aligned: 16-byte
// loads and stores of the pairs (src, dst and L even); else unaligned loads and 8-byte stores.
template <int R, bool Fwd, bool Aligned, class Sink, class Butterfly>
void stageInterleavedTo(const float* src, const Sink& sink, int L, int count, const float* twiddles, Butterfly bf)
{
    for (int b = 0; b < count; ++b) {
        const int64_t block = static_cast<int64_t>(b) * R * L;
        int j = 0;
        if (L % 2 == 1) {
            V2 a[R], y[R];
            for (int l = 0; l < R; ++l) a[l] = loadOne(src, block + l * L);
            bf(a, y);
            for (int k = 0; k < R; ++k) sink.one(block + k * L, y[k]);
            j = 1;
        }
        for (; j + 1 < L; j += 2) {
            const float* w = twiddles + 2 * static_cast<int64_t>(R - 1) * j;
            V2 a[R], y[R];
            auto load = [&](int l) {
                const float* p = src + 2 * (block + l * L + j);
                if constexpr (Aligned)
                    return V2{_mm_load_ps(p)};
                else
                    return V2{_mm_loadu_ps(p)};
            };
            a[0] = load(0);
            for (int l = 1; l < R; ++l) a[l] = twiddle<Fwd>(load(l), w + 4 * (l - 1));
            bf(a, y);
            for (int k = 0; k < R; ++k) sink.template pair<Aligned>(block + k * L + j, y[k]);
        }
    }
}
template <int R, bool Fwd, bool Aligned, class Butterfly>
void stageInterleaved(const float* src, float* dst, int L, int count, const float* twiddles, Butterfly bf)
{
    stageInterleavedTo<R, Fwd, Aligned>(src, BufferSink{dst}, L, count, twiddles, bf);
}

}  // namespace dftsse
}  // namespace
