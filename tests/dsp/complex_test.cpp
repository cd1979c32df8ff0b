// Complex products and sums at every level.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>
#include <random>

#include "dsp/complex.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/kernel_layouts.h"

using namespace zeltest;

namespace {

// The SSE builds round each product to single; the generic build forms each part from exact products.
DspComplex32 ModelProduct(DspComplex32 a, DspComplex32 b, bool sse)
{
    if (sse) {
        const float rr = a.re * b.re, ii = a.im * b.im, ir = a.im * b.re, ri = a.re * b.im;
        return {rr - ii, ir + ri};
    }
    // Generic: each part is formed from two exact double products, then rounded once to float.
    // Float inputs cannot overflow the double products, so only the final cast can give infinity.
    const double re = static_cast<double>(a.re) * b.re - static_cast<double>(a.im) * b.im;
    const double im = static_cast<double>(a.im) * b.re + static_cast<double>(a.re) * b.im;
    return {static_cast<float>(re), static_cast<float>(im)};
}

DspComplex32 MulOne(DspComplex32 a, DspComplex32 b)
{
    // Calls the public function on one element and checks that it succeeds, for the hand-worked
    // cases that follow.
    DspComplex32 out{};
    EXPECT_EQ(dspMulC32(&a, &b, &out, 1), dspOk);
    return out;
}

using DspComplex = DspRandomVectors;

TEST_F(DspComplex, ProductDocumentedValues)
{
    const float t = 1.0f + std::ldexp(1.0f, -12);
    const float big = std::ldexp(1.0f, 70);
    forEachDspLevel([&](DspProcessorLevel level) {
        const bool sse = level != dspLevelGeneric;
        // (1 + 2i)(3 + 4i) = (3 - 8) + (4 + 6)i = -5 + 10i, exact in every build.
        DspComplex32 p = MulOne({1, 2}, {3, 4});
        EXPECT_EQ(p.re, -5.0f);
        EXPECT_EQ(p.im, 10.0f);
        // (1 + ti)² with t = 1 + 2^-12 has re = 1 - t², where t² = 1 + 2^-11 + 2^-24. SSE rounds
        // t² to 1 + 2^-11 by ties to even, leaving -2^-11, while the generic build keeps the
        // 2^-24. The imaginary part 2t is exact in both.
        p = MulOne({1, t}, {1, t});
        EXPECT_EQ(p.re, sse ? -std::ldexp(1.0f, -11) : -(std::ldexp(1.0f, -11) + std::ldexp(1.0f, -24)));
        EXPECT_EQ(p.im, 2.0f + std::ldexp(1.0f, -11));
        // With 2^70 parts each single product overflows. SSE gets infinity - infinity = NaN for re
        // and infinity for im. The generic build gets exactly 0 for re, and 2^141, cast to
        // infinity, for im.
        p = MulOne({big, big}, {big, big});
        EXPECT_TRUE(sse ? IsNaN(p.re) : BitsOf(p.re) == 0u);
        EXPECT_EQ(p.im, kInf);
        // (infinity + 0i)(1 + 0i): re is infinity, but im includes infinity × 0, which is NaN in
        // every build.
        p = MulOne({kInf, 0}, {1, 0});
        EXPECT_EQ(p.re, kInf);
        EXPECT_TRUE(IsNaN(p.im));
    });
}

TEST_F(DspComplex, ProductAgainstTheModel)
{
    forEachDspLevel([&](DspProcessorLevel level) {
        for (size_t len = 0; len <= 200; ++len) {
            for (size_t off = 0; off < 16; ++off) {
                // Each of the three buffers starts at its own offset derived from off and len, so
                // the sources and the destination reach the kernels with different alignments.
                // Length 0 must return dspErrLength and leave the guards intact.
                GuardedBuffer x(8 * len, off), y(8 * len, (off * 5 + 3) % 16), out(8 * len, (off * 3 + len) % 16);
                x.Load(a.data(), 8 * len);
                y.Load(b.data(), 8 * len);
                const DspStatus status = dspMulC32(x.as<DspComplex32>(), y.as<DspComplex32>(), out.as<DspComplex32>(),
                                                   static_cast<int>(len));
                ASSERT_EQ(status, len ? dspOk : dspErrLength);
                ASSERT_TRUE(out.GuardsIntact()) << len << " " << off;
                const std::vector<float> result = out.Read<float>(2 * len);
                std::vector<float> expected(2 * len);
                for (size_t k = 0; k < len; ++k) {
                    const DspComplex32 p = ModelProduct({a[2 * k], a[2 * k + 1]}, {b[2 * k], b[2 * k + 1]}, level != dspLevelGeneric);
                    expected[2 * k] = p.re;
                    expected[2 * k + 1] = p.im;
                }
                ASSERT_TRUE(SameValues(result, expected)) << len << " " << off;
                // A squaring: both sources the same vector.
                ASSERT_EQ(dspMulC32(x.as<DspComplex32>(), x.as<DspComplex32>(), out.as<DspComplex32>(), static_cast<int>(len)),
                          len ? dspOk : dspErrLength);
                for (size_t k = 0; k < len; ++k) {
                    const DspComplex32 p = ModelProduct({a[2 * k], a[2 * k + 1]}, {a[2 * k], a[2 * k + 1]}, level != dspLevelGeneric);
                    expected[2 * k] = p.re;
                    expected[2 * k + 1] = p.im;
                }
                ASSERT_TRUE(SameValues(out.Read<float>(2 * len), expected)) << len << " " << off;
            }
        }
    });
}

TEST_F(DspComplex, SumAgainstTheModel)
{
    forEachDspLevel([&](DspProcessorLevel) {
        for (size_t len = 0; len <= 200; ++len) {
            for (size_t off = 0; off < 16; ++off) {
                GuardedBuffer x(8 * len, off), y(8 * len, (off * 11 + len) % 16);
                x.Load(a.data(), 8 * len);
                y.Load(b.data(), 8 * len);
                ASSERT_EQ(dspAddC32InPlace(x.as<DspComplex32>(), y.as<DspComplex32>(), static_cast<int>(len)),
                          len ? dspOk : dspErrLength);
                ASSERT_TRUE(y.GuardsIntact() && x.GuardsIntact()) << len << " " << off;
                // The expected sum is b[i] + a[i] from the loaded values; the aliased call after
                // the loop doubles each part.
                ASSERT_TRUE(SameValues(y.Read<float>(2 * len), Map(2 * len, [&](size_t i) { return b[i] + a[i]; })));
            }
        }
        std::vector<DspComplex32> v = {{1.0f, -2.0f}, {0.5f, 3.0f}};
        EXPECT_EQ(dspAddC32InPlace(v.data(), v.data(), 2), dspOk);
        EXPECT_TRUE(v[0].re == 2.0f && v[0].im == -4.0f && v[1].re == 1.0f && v[1].im == 6.0f);
    });
}

// The in-place product of levels 2 to 5 rounds as the out-of-place kernel does, a squaring included.
TEST_F(DspComplex, InPlaceProductKernel)
{
    using InPlace = void (*)(const DspComplex32*, DspComplex32*, int);
    // Indexed by level; levels 0 and 1 have no in-place kernel, and the loop skips them.
    const InPlace builds[dspLevelCount] = {nullptr, nullptr, dspMulC32InPlaceKernel_Sse3, dspMulC32InPlaceKernel_Ssse3,
                                           dspMulC32InPlaceKernel_Sse41, dspMulC32InPlaceKernel_Avx};
    std::vector<DspComplex32> x(200), y(200);
    std::memcpy(x.data(), a.data(), sizeof(float) * 400);
    std::memcpy(y.data(), b.data(), sizeof(float) * 400);
    std::mt19937 rng(9);
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        if (level < dspLevelSse3) continue;
        SCOPED_TRACE(DspLevelName(level));
        for (int trial = 0; trial < 300; ++trial) {
            // len runs from 1 to 200 and start from 0 to 200 - len, so start + len never passes
            // the 200 elements of x and y.
            const size_t len = 1 + rng() % 200, start = rng() % (201 - len);
            GuardedBuffer src(8 * len, rng() % 16), dst(8 * len, rng() % 16);
            src.Load(&y[start], 8 * len);
            dst.Load(&x[start], 8 * len);
            // Every fifth trial squares in place: the destination is also the source.
            const bool square = trial % 5 == 0;
            auto* d = dst.as<DspComplex32>();
            builds[level](square ? d : src.as<DspComplex32>(), d, static_cast<int>(len));
            ASSERT_TRUE(dst.GuardsIntact() && src.GuardsIntact()) << len;
            const std::vector<float> got = dst.Read<float>(2 * len);
            for (size_t k = 0; k < len; ++k) {
                // The destination's old value is the first factor, and the SSE rounding model
                // applies at every level tested here.
                const DspComplex32 want = ModelProduct(x[start + k], square ? x[start + k] : y[start + k], true);
                ASSERT_TRUE(SameValue(got[2 * k], want.re) && SameValue(got[2 * k + 1], want.im)) << len << " " << k;
            }
        }
    }
}

TEST_F(DspComplex, ArgumentChecksWriteNothing)
{
    forEachDspLevel([&](DspProcessorLevel) {
        GuardedBuffer out(32, 0);
        auto* p = out.as<DspComplex32>();
        const auto* s = reinterpret_cast<const DspComplex32*>(a.data());
        // dspMulC32 reports a null pointer before its length, even with length 0 or -1.
        EXPECT_EQ(dspMulC32(nullptr, s, p, 0), dspErrNullPointer);
        EXPECT_EQ(dspMulC32(s, nullptr, p, 4), dspErrNullPointer);
        EXPECT_EQ(dspMulC32(s, s, nullptr, -1), dspErrNullPointer);
        EXPECT_EQ(dspMulC32(s, s, p, 0), dspErrLength);
        // dspAddC32InPlace checks a zero length before the pointers, yet with a null source and a
        // length of 1 << 30 it reports the null.
        EXPECT_EQ(dspAddC32InPlace(nullptr, p, 0), dspErrLength);
        EXPECT_EQ(dspAddC32InPlace(nullptr, p, 1), dspErrNullPointer);
        EXPECT_EQ(dspAddC32InPlace(s, nullptr, 1), dspErrNullPointer);
        EXPECT_EQ(dspAddC32InPlace(s, p, -3), dspErrLength);
        // Twice these lengths does not fit in 32 bits.
        EXPECT_EQ(dspAddC32InPlace(s, p, 1 << 30), dspErrLength);
        EXPECT_EQ(dspAddC32InPlace(s, p, INT_MAX), dspErrLength);
        EXPECT_EQ(dspAddC32InPlace(nullptr, p, 1 << 30), dspErrNullPointer);
        EXPECT_TRUE(out.RegionUntouched());
    });
}

}  // namespace
