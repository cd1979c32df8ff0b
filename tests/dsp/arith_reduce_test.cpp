// Element-wise arithmetic and the reductions at every level, against models of each kind of build.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "dsp/arith_reduce.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"

using namespace zeltest;

namespace {

// For equal values, such as 0.0 and -0.0, it returns x, so the later element wins. When either
// operand is NaN the comparison fails and x is returned, so a NaN in x replaces r, and a NaN
// already in r is replaced by the next element.
float Max(float r, float x) { return r > x ? r : x; }  // keeps r only when strictly greater
// Mirrors Max: r stays only when it is strictly less, with the same rules for ties, signed zeros
// and NaN.
float Min(float r, float x) { return r < x ? r : x; }

void ModelMinMax(const std::vector<float>& x, size_t n, bool sse, float& lo, float& hi)
{
    // Generic model: a plain scan seeded with x[0]. A NaN element is skipped because both
    // comparisons fail, but a NaN in x[0] stays to the end, which is why a leading NaN gives NaN
    // for both results.
    if (!sse) {
        lo = hi = x[0];
        for (size_t i = 0; i < n; ++i) {
            if (x[i] < lo) lo = x[i];
            if (x[i] > hi) hi = x[i];
        }
        return;
    }
    // SSE model: four lanes of maxima (L) and minima (S), all seeded with x[0] and folded with Max
    // and Min, so the NaN and signed-zero rules of those helpers apply.
    float L[4], S[4];
    for (int j = 0; j < 4; ++j) L[j] = S[j] = x[0];
    size_t i = 0;
    // Each block of eight feeds element j, then element 4 + j, into lane j.
    for (; i + 8 <= n; i += 8) {
        for (size_t j = 0; j < 4; ++j) L[j] = Max(L[j], x[i + j]), S[j] = Min(S[j], x[i + j]);
        for (size_t j = 0; j < 4; ++j) L[j] = Max(L[j], x[i + 4 + j]), S[j] = Min(S[j], x[i + 4 + j]);
    }
    // Trailing elements all go to lane 0. Example {3, 5, NaN, 1}: n < 8, so lane 0's maximum goes
    // 3, 5, NaN, 1 while lanes 1 to 3 hold 3. That gives hi 3 and lo 1, the SSE values the
    // documented-values test expects.
    for (; i < n; ++i) L[0] = Max(L[0], x[i]), S[0] = Min(S[0], x[i]);
    // Lanes combine as (3, 1), then (2, 0), then the two results; the order matters because Max
    // and Min are not symmetric.
    hi = Max(Max(L[3], L[1]), Max(L[2], L[0]));
    lo = Min(Min(S[3], S[1]), Min(S[2], S[0]));
}

// Eight single-precision partial sums placed by the address of the first element, or one double sum.
float ModelNorm(const std::vector<float>& x, size_t n, uintptr_t p, bool sse)
{
    // Generic model: squares are summed in double and rounded to float once, after the square
    // root, so 1e20 comes back as 1e20 where single-precision lanes would overflow.
    if (!sse) {
        double sum = 0;
        for (size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
        return static_cast<float>(std::sqrt(sum));
    }
    float A[8] = {};
    size_t i = 0;
    // A start that is 4-byte but not 16-byte aligned first takes h elements to reach the boundary,
    // but only when there are more than h. A p % 16 of 4, 8 or 12 gives h of 3, 2 or 1, fed to
    // lanes 0, 1, 0 in that order.
    if (p % 4 == 0 && p % 16 != 0) {
        const size_t h = (16 - p % 16) / 4;
        if (n > h) {
            const size_t lane[3] = {0, 1, 0};
            for (; i < h; ++i) A[lane[i]] += x[i] * x[i];
        }
    }
    // Aligned blocks of eight go to lanes 0 to 7; the remainder then goes four, two and one at a
    // time into the lowest lanes.
    for (; i + 8 <= n; i += 8)
        for (size_t k = 0; k < 8; ++k) A[k] += x[i + k] * x[i + k];
    if (n - i >= 4)
        for (size_t k = 0; k < 4; ++k, ++i) A[k] += x[i] * x[i];
    if (n - i >= 2)
        for (size_t k = 0; k < 2; ++k, ++i) A[k] += x[i] * x[i];
    if (n - i == 1) A[0] += x[i] * x[i];
    float C[4];
    // The upper four lanes fold onto the lower, then (1 + 3) + (0 + 2). Example y + 1 with five
    // elements and p % 16 of 4: lanes 0 and 1 get y1², y2², y3² by the 0, 1, 0 rule, then y4² and
    // y5². The result is sqrt((y2² + y5²) + ((y1² + y3²) + y4²)).
    for (int k = 0; k < 4; ++k) C[k] = A[k] + A[k + 4];
    return std::sqrt((C[1] + C[3]) + (C[0] + C[2]));
}

using DspArithReduce = DspRandomVectors;

TEST_F(DspArithReduce, ScalingInPlace)
{
    // The large and NaN factors check that overflow and NaN follow plain float multiplication at
    // every level.
    for (float value : {0.25f, -3.0f, 1e20f, kNaN}) {
        SCOPED_TRACE(value);
        forEachDspLevel([&](DspProcessorLevel) {
            ForEachElementwiseCase(
                a, b, [&](const ElementwiseCase& c) { return dspMulConstF32InPlace(value, c.a, static_cast<int>(c.len)); },
                [&](const ElementwiseResult& r) {
                    ASSERT_EQ(r.status, dspOk);
                    ASSERT_TRUE(SameValues(r.a, Map(r.len, [&](size_t i) { return a[i] * value; })));
                });
        });
    }
    forEachDspLevel([&](DspProcessorLevel) {
        // A factor of 1 must keep every bit, the NaN payload and the sign of zero included. A
        // factor of either zero must give +0.0 in every lane, even where a true product would be
        // NaN (0 × infinity, 0 × NaN) or -0.0 (-5 × 0).
        const std::vector<float> special = {FromBits(0x7F800001), -5.0f, kInf, -0.0f};
        std::vector<float> v = special;
        EXPECT_EQ(dspMulConstF32InPlace(1.0f, v.data(), 4), dspOk);
        EXPECT_TRUE(SameBits(v, special));
        for (float zero : {0.0f, -0.0f}) {
            v = special;
            EXPECT_EQ(dspMulConstF32InPlace(zero, v.data(), 4), dspOk);
            EXPECT_TRUE(SameBits(v, std::vector<float>(4, 0.0f)));
        }
    });
}

TEST_F(DspArithReduce, SumAndDifference)
{
    forEachDspLevel([&](DspProcessorLevel) {
        ForEachElementwiseCase(
            a, b, [&](const ElementwiseCase& c) { return dspAddF32(c.a, c.b, c.out, static_cast<int>(c.len)); },
            [&](const ElementwiseResult& r) {
                ASSERT_EQ(r.status, dspOk);
                ASSERT_TRUE(SameValues(r.out, Map(r.len, [&](size_t i) { return a[i] + b[i]; })));
            });
        ForEachElementwiseCase(
            a, b, [&](const ElementwiseCase& c) { return dspSubF32(c.a, c.b, c.out, static_cast<int>(c.len)); },
            [&](const ElementwiseResult& r) {
                ASSERT_EQ(r.status, dspOk);
                // The difference is the second source minus the first, as the one-element case at
                // the end shows: sources 1 and 3 give 2.
                ASSERT_TRUE(SameValues(r.out, Map(r.len, [&](size_t i) { return b[i] - a[i]; })));
            });
        // The destination may be either source.
        ForEachElementwiseCase(
            a, b, [&](const ElementwiseCase& c) { return dspSubF32(c.a, c.b, c.b, static_cast<int>(c.len)); },
            [&](const ElementwiseResult& r) {
                ASSERT_TRUE(SameValues(r.b, Map(r.len, [&](size_t i) { return b[i] - a[i]; })));
            });
        ForEachElementwiseCase(
            a, b, [&](const ElementwiseCase& c) { return dspAddF32(c.a, c.b, c.a, static_cast<int>(c.len)); },
            [&](const ElementwiseResult& r) {
                ASSERT_TRUE(SameValues(r.a, Map(r.len, [&](size_t i) { return a[i] + b[i]; })));
            });
        const float one = 1.0f, three = 3.0f;
        float out = 0;
        EXPECT_EQ(dspSubF32(&one, &three, &out, 1), dspOk);
        EXPECT_EQ(out, 2.0f);
    });
}

TEST_F(DspArithReduce, ScaledAdd)
{
    forEachDspLevel([&](DspProcessorLevel level) {
        // SSE builds round the product to single before the add; the generic build adds to the
        // exact double product and rounds once.
        const bool sse = level != dspLevelGeneric;
        for (float value : {0.75f, -1e-3f, 3e30f}) {
            ForEachElementwiseCase(
                a, b, [&](const ElementwiseCase& c) { return dspAddProductConstF32(c.a, value, c.b, static_cast<int>(c.len)); },
                [&](const ElementwiseResult& r) {
                    ASSERT_EQ(r.status, dspOk);
                    ASSERT_TRUE(SameValues(r.b, Map(r.len, [&](size_t i) {
                        return sse ? a[i] * value + b[i] : static_cast<float>(static_cast<double>(a[i]) * value + b[i]);
                    })));
                });
        }
        // The product's rounding shows in the last bit.
        const float x = 1.0f + std::ldexp(1.0f, -12);
        // x² = 1 + 2^-11 + 2^-24 exactly. In SSE builds the product ties and rounds to even,
        // giving 1 + 2^-11, and adding 2^-24 ties again and stays there. In the generic build the
        // double sum 1 + 2^-11 + 2^-23 is exact and fits in single.
        float acc = std::ldexp(1.0f, -24);
        EXPECT_EQ(dspAddProductConstF32(&x, x, &acc, 1), dspOk);
        EXPECT_EQ(acc, sse ? 1.0f + std::ldexp(1.0f, -11) : 1.0f + std::ldexp(1.0f, -11) + std::ldexp(1.0f, -23));
        // src may be srcdst itself.
        std::vector<float> v = {1.0f, 2.0f};
        EXPECT_EQ(dspAddProductConstF32(v.data(), 2.0f, v.data(), 2), dspOk);
        EXPECT_EQ(v, (std::vector<float>{3.0f, 6.0f}));
    });
}

TEST_F(DspArithReduce, MinMaxDocumentedValues)
{
    forEachDspLevel([&](DspProcessorLevel level) {
        const bool sse = level != dspLevelGeneric;
        float lo = 0, hi = 0;
        const float one[1] = {kNaN};
        EXPECT_EQ(dspMinMaxF32(one, 1, &lo, &hi), dspOk);
        EXPECT_TRUE(IsNaN(lo) && IsNaN(hi));
        const float leadingNaN[3] = {kNaN, 1.0f, 2.0f};
        EXPECT_EQ(dspMinMaxF32(leadingNaN, 3, &lo, &hi), dspOk);
        EXPECT_TRUE(sse ? lo == 1.0f && hi == 2.0f : IsNaN(lo) && IsNaN(hi));
        const float middleNaN[4] = {3.0f, 5.0f, kNaN, 1.0f};
        EXPECT_EQ(dspMinMaxF32(middleNaN, 4, &lo, &hi), dspOk);
        EXPECT_EQ(lo, 1.0f);
        EXPECT_EQ(hi, sse ? 3.0f : 5.0f);
        // Signed zeros: SSE builds end with the last zero seen, while the generic build keeps the
        // first, since -0.0 < 0.0 is false.
        const float zeros[2] = {0.0f, -0.0f};
        EXPECT_EQ(dspMinMaxF32(zeros, 2, &lo, &hi), dspOk);
        EXPECT_EQ(BitsOf(lo), sse ? 0x80000000u : 0u);
        EXPECT_EQ(BitsOf(hi), sse ? 0x80000000u : 0u);
        const float zerosReversed[2] = {-0.0f, 0.0f};
        EXPECT_EQ(dspMinMaxF32(zerosReversed, 2, &lo, &hi), dspOk);
        EXPECT_EQ(BitsOf(lo), sse ? 0u : 0x80000000u);
        EXPECT_EQ(BitsOf(hi), sse ? 0u : 0x80000000u);
    });
}

TEST_F(DspArithReduce, MinMaxAgainstTheModel)
{
    // plain comes from RandomFloats with its third argument false; the exact-extremes loop at the
    // end treats it as holding no NaN.
    std::vector<float> plain = RandomFloats(200, rng, false);
    forEachDspLevel([&](DspProcessorLevel level) {
        for (const std::vector<float>* values : {&a, &plain}) {
            float lo = 0, hi = 0;
            ForEachElementwiseCase(
                *values, b, [&](const ElementwiseCase& c) { return dspMinMaxF32(c.a, static_cast<int>(c.len), &lo, &hi); },
                [&](const ElementwiseResult& r) {
                    ASSERT_EQ(r.status, dspOk);
                    float modelLo, modelHi;
                    // The lane layout and the NaN rules of the model both depend on the level, so
                    // the result must match the model, not just the true extremes.
                    ModelMinMax(*values, r.len, level != dspLevelGeneric, modelLo, modelHi);
                    ASSERT_TRUE(SameValue(lo, modelLo) && SameValue(hi, modelHi)) << r.len << ": " << lo << " " << hi;
                });
        }
        // Without NaNs every build finds the true extremes.
        for (size_t n : {1u, 7u, 8u, 9u, 100u, 200u}) {
            float lo, hi;
            ASSERT_EQ(dspMinMaxF32(plain.data(), static_cast<int>(n), &lo, &hi), dspOk);
            EXPECT_EQ(lo, *std::min_element(plain.begin(), plain.begin() + static_cast<ptrdiff_t>(n)));
            EXPECT_EQ(hi, *std::max_element(plain.begin(), plain.begin() + static_cast<ptrdiff_t>(n)));
        }
    });
}

TEST_F(DspArithReduce, NormDocumentedValues)
{
    forEachDspLevel([&](DspProcessorLevel level) {
        const bool sse = level != dspLevelGeneric;
        float norm = 0;
        const float big = 1e20f;
        EXPECT_EQ(dspNormL2F32(&big, 1, &norm), dspOk);
        // A single 1e20 overflows when squared in single precision, so SSE builds give infinity
        // while the generic double sum gives 1e20 back.
        EXPECT_EQ(norm, sse ? kInf : big);
        const float zeros[5] = {0.0f, -0.0f, 0.0f, 0.0f, -0.0f};
        EXPECT_EQ(dspNormL2F32(zeros, 5, &norm), dspOk);
        // Signed zeros square to +0.0, so the norm is +0.0 in every build.
        EXPECT_EQ(BitsOf(norm), 0u);
        const float withNaN[3] = {1.0f, kNaN, 2.0f};
        EXPECT_EQ(dspNormL2F32(withNaN, 3, &norm), dspOk);
        EXPECT_TRUE(IsNaN(norm));
        if (!sse) return;
        // The order of the sums, by the address of the first element.
        alignas(16) float x[8] = {0.1f, 0.7f, 1.3f, 2.9f, 5.3f, 0.0f, 0.0f, 0.0f};
        auto sq = [](float v) { return v * v; };
        EXPECT_EQ(dspNormL2F32(x, 3, &norm), dspOk);
        EXPECT_EQ(norm, std::sqrt(sq(x[1]) + (sq(x[0]) + sq(x[2]))));
        EXPECT_EQ(dspNormL2F32(x, 5, &norm), dspOk);
        EXPECT_EQ(norm, std::sqrt((sq(x[1]) + sq(x[3])) + ((sq(x[0]) + sq(x[4])) + sq(x[2]))));
        alignas(16) float y[9] = {0.0f, 0.1f, 0.7f, 1.3f, 2.9f, 5.3f};
        EXPECT_EQ(dspNormL2F32(y + 1, 5, &norm), dspOk);
        EXPECT_EQ(norm, std::sqrt((sq(y[2]) + sq(y[5])) + ((sq(y[1]) + sq(y[3])) + sq(y[4]))));
    });
}

TEST_F(DspArithReduce, NormAgainstTheModel)
{
    std::vector<float> values = RandomFloats(200, rng, false);
    // Every 41st value is scaled by 2^70, so its square overflows single precision; SSE and
    // generic results then differ, and the model must follow the lanes exactly.
    for (size_t i = 0; i < values.size(); i += 41) values[i] = std::ldexp(values[i], 70);  // squares overflow single
    forEachDspLevel([&](DspProcessorLevel level) {
        float norm = 0;
        ForEachElementwiseCase(
            values, b, [&](const ElementwiseCase& c) { return dspNormL2F32(c.a, static_cast<int>(c.len), &norm); },
            [&](const ElementwiseResult& r) {
                ASSERT_EQ(r.status, dspOk);
                // The model needs the address this case used, since lane placement depends on p %
                // 16.
                ASSERT_TRUE(SameValue(norm, ModelNorm(values, r.len, r.aAddress, level != dspLevelGeneric)))
                    << r.len << " at " << r.aAddress % 16;
            });
    });
}

TEST_F(DspArithReduce, ArgumentChecksWriteNothing)
{
    forEachDspLevel([&](DspProcessorLevel) {
        // Null pointers are checked before the length, as the calls with a null and a zero or
        // negative length show. Length 0 is an error, not a no-op, and no call may write into out.
        GuardedBuffer out(16, 0);
        float* p = out.as<float>();
        EXPECT_EQ(dspMulConstF32InPlace(1.0f, nullptr, 0), dspErrNullPointer);
        EXPECT_EQ(dspMulConstF32InPlace(2.0f, p, 0), dspErrLength);
        EXPECT_EQ(dspMinMaxF32(nullptr, 0, p, p + 1), dspErrNullPointer);
        EXPECT_EQ(dspMinMaxF32(a.data(), 4, nullptr, p), dspErrNullPointer);
        EXPECT_EQ(dspMinMaxF32(a.data(), 4, p, nullptr), dspErrNullPointer);
        EXPECT_EQ(dspMinMaxF32(a.data(), -1, p, p + 1), dspErrLength);
        EXPECT_EQ(dspAddF32(a.data(), nullptr, p, -1), dspErrNullPointer);
        EXPECT_EQ(dspAddF32(a.data(), b.data(), p, 0), dspErrLength);
        EXPECT_EQ(dspSubF32(nullptr, b.data(), p, 4), dspErrNullPointer);
        EXPECT_EQ(dspSubF32(a.data(), b.data(), nullptr, 4), dspErrNullPointer);
        EXPECT_EQ(dspSubF32(a.data(), b.data(), p, 0), dspErrLength);
        EXPECT_EQ(dspNormL2F32(nullptr, 4, p), dspErrNullPointer);
        EXPECT_EQ(dspNormL2F32(a.data(), 4, nullptr), dspErrNullPointer);
        EXPECT_EQ(dspNormL2F32(a.data(), 0, p), dspErrLength);
        EXPECT_EQ(dspAddProductConstF32(nullptr, 1.0f, p, 0), dspErrNullPointer);
        EXPECT_EQ(dspAddProductConstF32(a.data(), 1.0f, nullptr, 4), dspErrNullPointer);
        EXPECT_EQ(dspAddProductConstF32(a.data(), 1.0f, p, -8), dspErrLength);
        EXPECT_TRUE(out.RegionUntouched());
    });
}

}  // namespace
