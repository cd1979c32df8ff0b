// Squares of complex float, double and complex double vectors: a scalar reference in the element type,
// in place and at any alignment, and level 2's own complex double arithmetic.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dsp/square_complex.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"

using namespace zeltest;

namespace {

using C32 = void (*)(const DspComplex32*, DspComplex32*, int);
using F64 = void (*)(const double*, double*, int);
using C64 = void (*)(const DspComplex64*, DspComplex64*, int);
// Each table holds one build per level and is indexed by DspProcessorLevel.
const C32 kC32[] = DSP_SSE_LEVEL_BUILDS(dspSqrC32);
const F64 kF64[] = DSP_SSE_LEVEL_BUILDS(dspSqrF64);
const C64 kC64[] = DSP_SSE_LEVEL_BUILDS(dspSqrC64);

// Equal bits, or NaN on both sides with any payload. Signed zeros therefore differ: -0.0 does not
// match 0.0.
bool SameDouble(double a, double b) { return std::memcmp(&a, &b, 8) == 0 || (std::isnan(a) && std::isnan(b)); }

TEST(SquareComplex, EveryKindAgainstItsFormula)
{
    std::mt19937 rng(12);
    const std::vector<float> f = RandomFloats(2 * 67, rng);
    for (DspProcessorLevel level : SupportedDspLevels()) {
        // These tables come from the SSE build macro, so the generic level is skipped.
        if (level == dspLevelGeneric) continue;
        SCOPED_TRACE(DspLevelName(level));
        // The destination sits 4 bytes further along than the source, modulo 16; for example, a
        // source offset of 12 gives a destination offset of 0. The two buffers are never aligned
        // alike.
        for (size_t offset : {0, 4, 8, 12}) {
            GuardedBuffer c(8 * 67, offset), d(8 * 67, (offset + 4) % 16);
            c.Load(f.data(), 8 * 67);
            kC32[level](c.as<DspComplex32>(), d.as<DspComplex32>(), 67);
            // The second call squares c in place, and its result must equal the out-of-place
            // result in d.
            kC32[level](c.as<DspComplex32>(), c.as<DspComplex32>(), 67);
            const std::vector<float> out = d.Read<float>(134), inPlace = c.Read<float>(134);
            for (size_t i = 0; i < 67; ++i) {
                // The reference is computed in float. Doubling re * im is exact, so cross + cross
                // equals 2 * re * im rounded once.
                const float re = f[2 * i], im = f[2 * i + 1], cross = re * im;
                ASSERT_TRUE(SameValue(out[2 * i], re * re - im * im) && SameValue(out[2 * i + 1], cross + cross)) << i;
            }
            EXPECT_TRUE(SameBits(out, inPlace));
            ASSERT_TRUE(c.GuardsIntact() && d.GuardsIntact());

            std::vector<double> x(2 * 67);
            // The same data in double, scaled by 1.25e10, gives the double kernels values a float
            // cannot hold.
            for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(f[i]) * 1.25e10;
            GuardedBuffer e(8 * 134, offset), g(8 * 134, (offset + 8) % 16);
            e.Load(x.data(), 8 * 134);
            kF64[level](e.as<double>(), g.as<double>(), 134);
            const std::vector<double> sq = g.Read<double>(134);
            for (size_t i = 0; i < x.size(); ++i) ASSERT_TRUE(SameDouble(sq[i], x[i] * x[i])) << i;
            // e still holds x, because kF64 wrote only g; so this squares the complex doubles in
            // place.
            kC64[level](e.as<DspComplex64>(), e.as<DspComplex64>(), 67);
            const std::vector<double> cs = e.Read<double>(134);
            // This skip comes after the real-vector check, so the SSE3 level still has its complex
            // float and double squares verified.
            if (level == dspLevelSse3) continue;  // its own arithmetic, below
            for (size_t i = 0; i < 67; ++i) {
                const double re = x[2 * i], im = x[2 * i + 1], cross = re * im;
                ASSERT_TRUE(SameDouble(cs[2 * i], re * re - im * im) && SameDouble(cs[2 * i + 1], cross + cross)) << i;
            }
        }
    }
}

TEST(SquareComplex, WorkedValues)
{
    for (DspProcessorLevel level : SupportedDspLevels()) {
        if (level == dspLevelGeneric) continue;
        SCOPED_TRACE(DspLevelName(level));
        // (3 + 4i)^2 = 9 - 16 + 24i = -7 + 24i, and (1 + i)^2 = 0 + 2i.
        DspComplex32 c[2] = {{3, 4}, {1, 1}};
        kC32[level](c, c, 2);
        EXPECT_TRUE(c[0].re == -7 && c[0].im == 24 && c[1].re == 0 && c[1].im == 2);
        double d[2] = {-0.0, std::nan("")};
        // -0.0 squared must be +0.0, which the bitwise SameDouble checks, and NaN stays NaN.
        kF64[level](d, d, 2);
        EXPECT_TRUE(SameDouble(d[0], 0.0) && std::isnan(d[1]));
        // (1 + 2^-30, 1): level 2 keeps (re - im)(re + im) = 2^-29 + 2^-60, the others round re re first.
        DspComplex64 z[2] = {{1 + std::ldexp(1.0, -30), 1}, {1e200, 1e200}};
        kC64[level](z, z, 2);
        const bool x87 = level == dspLevelSse3;
        // (1 + 2^-30)^2 = 1 + 2^-29 + 2^-60. Rounded to double this is 1 + 2^-29, so subtracting 1
        // leaves 2^-29. The product form keeps the 2^-60.
        EXPECT_EQ(z[0].re, x87 ? std::ldexp(1.0, -29) + std::ldexp(1.0, -60) : std::ldexp(1.0, -29));
        // 2 * (1 + 2^-30) = 2 + 2^-29, which is exact in double.
        EXPECT_EQ(z[0].im, 2 + std::ldexp(1.0, -29));
        // For 1e200 + 1e200i, the real part differs by form. re * re and im * im both overflow,
        // giving inf - inf = NaN. (re - im)(re + im) is 0 * 2e200 = 0. In both forms, 2 * re * im
        // overflows to infinity.
        if (x87)
            EXPECT_EQ(z[1].re, 0.0);
        else
            EXPECT_TRUE(std::isnan(z[1].re));
        EXPECT_EQ(z[1].im, std::numeric_limits<double>::infinity());
    }
}

}  // namespace
