// Products by a constant, squares and square roots at every level, the square root's estimate included.

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <limits>
#include <random>

#include "dsp/square.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"

using namespace zeltest;

namespace {

// The SSE builds' refined estimate, computed with this processor's own estimate instruction.
float HostRefinedRoot(float x, DspProcessorLevel level)
{
    // _mm_rsqrt_ss gives this processor's estimate of 1/sqrt(x). a ≈ sqrt(x) and b = x·r² ≈ 1.
    const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
    const float a = x * r;
    const float b = r * a;
    // One Newton step, a·(3 − b)/2. Each level's expression keeps that build's operand order, so
    // the result matches it bit for bit.
    return level == dspLevelSse2 ? (3.0f - b) * (a * 0.5f) : (b - 3.0f) * (a * -0.5f);
}

// The exact single-precision root as the SSE builds give it: 0xFFC00000 below zero, NaNs quieted.
float ExactRoot(float x)
{
    if (x < 0.0f) return FromBits(0xFFC00000u);
    // Setting 0x00400000 makes a NaN quiet while keeping its payload and sign.
    if (IsNaN(x)) return FromBits(BitsOf(x) | 0x00400000u);
    return std::sqrt(x);
}

// The bit range runs from the smallest positive normal to the largest finite float. Zeros,
// denormals, infinities, NaNs and anything with the sign bit set all fall outside it.
bool Clean(float x) { return BitsOf(x) >= 0x00800000u && BitsOf(x) <= 0x7F7FFFFFu; }

// What the build of `level` makes of x[0..len) at address p.
std::vector<float> ModelSqrt(const std::vector<float>& x, size_t len, uintptr_t p, DspProcessorLevel level)
{
    std::vector<float> out(len);
    if (level == dspLevelGeneric) {
        for (size_t i = 0; i < len; ++i)
            out[i] = x[i] > 0.0f ? std::sqrt(x[i]) : x[i] < 0.0f ? FromBits(0xFFC00000u) : x[i];
        return out;
    }
    const size_t block = level == dspLevelSse2 ? 8 : 16;
    // When p is a multiple of 4, lead counts the elements before the next 16-byte boundary. For
    // example, p % 16 == 4 gives 3 and p % 16 == 0 gives 0. Otherwise no lead is skipped.
    size_t lead = (p % 4) ? 0 : ((16 - p % 16) % 16) / 4;
    // The cap keeps short arrays from making start run past len.
    if (lead > len) lead = len;
    for (size_t i = 0; i < len; ++i) out[i] = ExactRoot(x[i]);
    // Only whole blocks after the lead get the estimate, and only when every value in the block is
    // clean. The tail and any block with a single unclean value keep the exact root.
    for (size_t start = lead; start + block <= len; start += block) {
        bool clean = true;
        for (size_t i = start; i < start + block; ++i) clean = clean && Clean(x[i]);
        if (clean)
            for (size_t i = start; i < start + block; ++i) out[i] = HostRefinedRoot(x[i], level);
    }
    return out;
}

using DspSquare = DspRandomVectors;

TEST_F(DspSquare, MulConstAgainstTheModel)
{
    // The constants include tiny, huge, NaN and -inf, so products underflow, overflow and
    // propagate specials.
    for (float value : {3.0f, -0.1f, 1e-30f, 1e30f, kNaN, -kInf}) {
        SCOPED_TRACE(value);
        forEachDspLevel([&](DspProcessorLevel) {
            ForEachElementwiseCase(
                a, b, [&](const ElementwiseCase& c) { return dspMulConstF32(c.a, value, c.out, static_cast<int>(c.len)); },
                [&](const ElementwiseResult& r) {
                    ASSERT_EQ(r.status, dspOk);
                    // The model is a plain float product, so every level must match it exactly.
                    ASSERT_TRUE(SameValues(r.out, Map(r.len, [&](size_t i) { return a[i] * value; })));
                });
        });
    }
}

TEST_F(DspSquare, MulConstByOneCopiesAndByZeroClears)
{
    forEachDspLevel([&](DspProcessorLevel) {
        // The first element is a NaN with its quiet bit clear. Multiplying by 1 must still return
        // its bits unchanged.
        const std::vector<float> src = {FromBits(0x7F800001), -0.0f, -5.0f, kInf, kNaN};
        std::vector<float> out(5, 9.0f);
        EXPECT_EQ(dspMulConstF32(src.data(), 1.0f, out.data(), 5), dspOk);
        EXPECT_TRUE(SameBits(out, src));
        for (float zero : {0.0f, -0.0f}) {
            EXPECT_EQ(dspMulConstF32(src.data(), zero, out.data(), 5), dspOk);
            // Multiplying by either zero gives +0 for every element, even NaN, infinity and -5. So
            // the kernel clears the output instead of multiplying.
            EXPECT_TRUE(SameBits(out, std::vector<float>(5, 0.0f)));
        }
        EXPECT_EQ(dspMulConstF32(src.data(), kNaN, out.data(), 5), dspOk);
        for (float v : out) EXPECT_TRUE(IsNaN(v));
    });
}

TEST_F(DspSquare, SquaresAgainstTheModel)
{
    forEachDspLevel([&](DspProcessorLevel) {
        ForEachElementwiseCase(
            a, b, [&](const ElementwiseCase& c) { return dspSqrF32(c.a, c.out, static_cast<int>(c.len)); },
            [&](const ElementwiseResult& r) {
                ASSERT_EQ(r.status, dspOk);
                ASSERT_TRUE(SameValues(r.out, Map(r.len, [&](size_t i) { return a[i] * a[i]; })));
            });
        ForEachElementwiseCase(
            a, b, [&](const ElementwiseCase& c) { return dspSqrF32InPlace(c.a, static_cast<int>(c.len)); },
            [&](const ElementwiseResult& r) {
                ASSERT_EQ(r.status, dspOk);
                ASSERT_TRUE(SameValues(r.a, Map(r.len, [&](size_t i) { return a[i] * a[i]; })));
            });
        // In-place squares of specials. -0 squared must come back with a clear sign bit, which the
        // next check confirms.
        std::vector<float> v = {-0.0f, -3.0f, kInf, kNaN};
        EXPECT_EQ(dspSqrF32InPlace(v.data(), 4), dspOk);
        EXPECT_TRUE(SameValues(v, {0.0f, 9.0f, kInf, kNaN}));
        EXPECT_EQ(BitsOf(v[0]), 0u);
    });
}

TEST_F(DspSquare, SquareRootDocumentedValues)
{
    forEachDspLevel([&](DspProcessorLevel level) {
        std::vector<float> v = {4.0f, -1.0f, -0.0f, kInf, FromBits(0x7FA00001), 0.0f};
        // The warning comes from the -1 element alone. -0 and NaN do not count as negative.
        EXPECT_EQ(dspSqrtF32InPlace(v.data(), 6), dspWarnSqrtNegative);
        EXPECT_EQ(v[0], 2.0f);
        EXPECT_EQ(BitsOf(v[1]), 0xFFC00000u);
        EXPECT_EQ(BitsOf(v[2]), 0x80000000u);
        EXPECT_EQ(v[3], kInf);
        // A NaN stays as it is in the generic build and comes back quiet from the SSE builds.
        EXPECT_EQ(BitsOf(v[4]), level == dspLevelGeneric ? 0x7FA00001u : 0x7FE00001u);
        EXPECT_EQ(BitsOf(v[5]), 0u);

        // These NaNs, zeros and a NaN with the sign bit set give dspOk, so no negative warning.
        std::vector<float> quiet = {kNaN, -kNaN, 0.0f, -0.0f, FromBits(0xFF800001)};
        EXPECT_EQ(dspSqrtF32InPlace(quiet.data(), 5), dspOk);

        // A single element forms no block, so both results take the exact path. That covers the
        // correctly rounded root of 2 and a denormal's true root.
        float two = 2.0f, denormal = FromBits(0x00000004);  // 2^-147
        EXPECT_EQ(dspSqrtF32InPlace(&two, 1), dspOk);
        EXPECT_EQ(BitsOf(two), 0x3FB504F3u);
        EXPECT_EQ(dspSqrtF32InPlace(&denormal, 1), dspOk);
        EXPECT_EQ(BitsOf(denormal), BitsOf(std::sqrt(FromBits(0x00000004))));
    });
}

TEST_F(DspSquare, SquareRootBlocksAtAnAlignedAddress)
{
    std::vector<float> values = RandomPositiveNormals(32, rng);
    forEachDspLevel([&](DspProcessorLevel level) {
        for (bool zeroAt5 : {false, true}) {
            for (size_t len : {32u, 15u}) {
                SCOPED_TRACE(testing::Message() << "zero at 5: " << zeroAt5 << ", len " << len);
                // The 16-byte alignment makes lead zero, so blocks start at element 0.
                alignas(16) float v[32];
                std::copy(values.begin(), values.begin() + static_cast<ptrdiff_t>(len), v);
                if (zeroAt5) v[5] = 0.0f;
                const std::vector<float> in(v, v + len);
                ASSERT_EQ(dspSqrtF32InPlace(v, static_cast<int>(len)), dspOk);
                for (size_t i = 0; i < len; ++i) {
                    // Which elements get the estimate, by the block rules of each level.
                    bool estimated = false;
                    // With len 15, SSE2 estimates only elements 0–7 and the other SSE levels
                    // estimate nothing. A zero at index 5 makes the first block unclean.
                    if (level == dspLevelSse2) estimated = i < (len / 8) * 8 && !(zeroAt5 && i < 8);
                    else if (level != dspLevelGeneric) estimated = i < (len / 16) * 16 && !(zeroAt5 && i < 16);
                    const float expected = estimated ? HostRefinedRoot(in[i], level) : std::sqrt(in[i]);
                    EXPECT_EQ(BitsOf(v[i]), BitsOf(expected)) << "element " << i << (estimated ? " (estimate)" : "");
                }
            }
        }
    });
}

TEST_F(DspSquare, SquareRootEveryLengthAndAlignment)
{
    // Mostly clean values, so that both clean and unclean blocks occur.
    std::vector<float> values = RandomPositiveNormals(200, rng);
    const std::vector<float> specials = RandomFloats(200, rng);
    // Every 37th value becomes a random special and every 53rd from index 5 is negated. Some
    // blocks become unclean while most stay clean.
    for (size_t i = 0; i < values.size(); i += 37) values[i] = specials[i];
    for (size_t i = 5; i < values.size(); i += 53) values[i] = -values[i];
    forEachDspLevel([&](DspProcessorLevel level) {
        ForEachElementwiseCase(
            values, b, [&](const ElementwiseCase& c) { return dspSqrtF32InPlace(c.a, static_cast<int>(c.len)); },
            [&](const ElementwiseResult& r) {
                bool negative = false;
                // The warning depends only on whether the processed prefix holds a value below
                // zero. NaNs never count.
                for (size_t i = 0; i < r.len; ++i) negative = negative || values[i] < 0.0f;
                ASSERT_EQ(r.status, negative ? dspWarnSqrtNegative : dspOk);
                // r.aAddress lets the model place its blocks just as the kernel did for that
                // alignment.
                ASSERT_TRUE(SameValues(r.a, ModelSqrt(values, r.len, r.aAddress, level)));
            });
    });
}

TEST_F(DspSquare, SquareRootEstimateStaysWithinItsBound)
{
    const std::vector<float> values = RandomPositiveNormals(4096, rng);
    forEachDspLevel([&](DspProcessorLevel) {
        std::vector<float> v = values;
        ASSERT_EQ(dspSqrtF32InPlace(v.data(), static_cast<int>(v.size())), dspOk);
        for (size_t i = 0; i < v.size(); ++i) {
            const double exact = std::sqrt(static_cast<double>(values[i]));
            // The estimate must stay within a relative error of 2^-20 of the double-precision root
            // for positive normals.
            ASSERT_LE(std::fabs(v[i] - exact), exact * std::ldexp(1.0, -20)) << values[i];
        }
    });
}

TEST_F(DspSquare, SquareRootLeavesTheCallersFlagsAndGivesDenormalsTheirRoot)
{
    const uint32_t original = _mm_getcsr();
    forEachDspLevel([&](DspProcessorLevel level) {
        if (level == dspLevelGeneric) return;  // the SSE kernels' own handling of the register
        // Denormals-are-zero set by the caller: a denormal still gets its true root.
        std::vector<float> v(20, FromBits(0x00000010));
        v[19] = -4.0f;
        // Sets denormals-are-zero (bit 0x40) and clears the six exception flags (0x3F) before the
        // call.
        _mm_setcsr((original | 0x40u) & ~0x3Fu);
        ASSERT_EQ(dspSqrtF32InPlace(v.data(), 20), dspWarnSqrtNegative);
        const uint32_t after = _mm_getcsr();
        // The caller's register is restored before any expectation, so a failure cannot leak this
        // state into later tests.
        _mm_setcsr(original);
        EXPECT_EQ(v[0], std::sqrt(FromBits(0x00000010)));
        // The invalid operation of the negative element does not reach the caller.
        EXPECT_EQ(after & 0x1u, 0u);
        EXPECT_EQ(after & 0x6000u, original & 0x6000u);

        // A divide-by-zero flag (0x4) set before the call must still be set afterwards.
        _mm_setcsr(original | 0x4u);  // a flag of the caller's own survives
        std::vector<float> w(20, 9.0f);
        ASSERT_EQ(dspSqrtF32InPlace(w.data(), 20), dspOk);
        EXPECT_EQ(_mm_getcsr() & 0x4u, 0x4u);
        _mm_setcsr(original);
    });
}

TEST_F(DspSquare, ArgumentChecksWriteNothing)
{
    forEachDspLevel([&](DspProcessorLevel) {
        GuardedBuffer out(16, 0);
        float* p = out.as<float>();
        // The null pointer is reported even when the length is also bad, so pointers are checked
        // first.
        EXPECT_EQ(dspMulConstF32(nullptr, 2.0f, p, -1), dspErrNullPointer);
        EXPECT_EQ(dspMulConstF32(a.data(), 1.0f, nullptr, 4), dspErrNullPointer);
        EXPECT_EQ(dspMulConstF32(a.data(), 0.0f, p, 0), dspErrLength);
        EXPECT_EQ(dspSqrF32(nullptr, p, 4), dspErrNullPointer);
        EXPECT_EQ(dspSqrF32(a.data(), p, -2), dspErrLength);
        EXPECT_EQ(dspSqrF32InPlace(nullptr, 0), dspErrNullPointer);
        EXPECT_EQ(dspSqrF32InPlace(p, 0), dspErrLength);
        EXPECT_EQ(dspSqrtF32InPlace(nullptr, -3), dspErrNullPointer);
        EXPECT_EQ(dspSqrtF32InPlace(p, 0), dspErrLength);
        // No failed check may write to the guarded output.
        EXPECT_TRUE(out.RegionUntouched());
    });
}

}  // namespace
