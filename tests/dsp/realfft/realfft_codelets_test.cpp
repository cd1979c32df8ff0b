// The real FFT codelets of orders 0 to 5, plain and scaled, at every level: against the double DFT, the
// sums of orders 0 to 3 exactly as they are written, the bit-level relations between the builds, and
// the codelet table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/dft/codelets/codelet_table.h"
#include "dsp/realfft/realfft_codelets.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/realfft/realfft_builds.h"

using namespace zeltest;

namespace {

struct RealCodelets {
    DspCodelet fwd[dspLevelCount], inv[dspLevelCount];
    DspScaledCodelet fwdScaled[dspLevelCount], invScaled[dspLevelCount];
};

#define DSP_REAL_CODELETS(p)                                                                                         \
    RealCodelets                                                                                                     \
    {                                                                                                                \
        DSP_LEVEL_BUILDS(dspRealFftCodeletFwd##p),                                                                   \
        DSP_LEVEL_BUILDS(dspRealFftCodeletInv##p),                                                                   \
        DSP_LEVEL_BUILDS(dspRealFftCodeletFwdScaled##p),                                                             \
        DSP_LEVEL_BUILDS(dspRealFftCodeletInvScaled##p)                                                              \
    }

// By order; orders 0 and 1 serve both directions with their forward codelets.
const RealCodelets kCodelets[6] = {
    {DSP_LEVEL_BUILDS(dspRealFftCodeletFwd0), DSP_LEVEL_BUILDS(dspRealFftCodeletFwd0),
     DSP_LEVEL_BUILDS(dspRealFftCodeletFwdScaled0), DSP_LEVEL_BUILDS(dspRealFftCodeletFwdScaled0)},
    {DSP_LEVEL_BUILDS(dspRealFftCodeletFwd1), DSP_LEVEL_BUILDS(dspRealFftCodeletFwd1),
     DSP_LEVEL_BUILDS(dspRealFftCodeletFwdScaled1), DSP_LEVEL_BUILDS(dspRealFftCodeletFwdScaled1)},
    DSP_REAL_CODELETS(2),
    DSP_REAL_CODELETS(3),
    DSP_REAL_CODELETS(4),
    DSP_REAL_CODELETS(5),
};

// The four variants of one order at one level, out of place: forward of x, inverse of the packed
// spectrum y, and both scaled.
struct Outputs {
    std::vector<float> fwd, inv, fwdScaled, invScaled;
};
Outputs RunAll(int order, DspProcessorLevel level, const std::vector<float>& x, const std::vector<float>& y, float scale)
{
    const RealCodelets& c = kCodelets[order];
    const size_t n = x.size();
    Outputs o{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n), std::vector<float>(n)};
    c.fwd[level](x.data(), o.fwd.data());
    c.inv[level](y.data(), o.inv.data());
    c.fwdScaled[level](x.data(), o.fwdScaled.data(), scale);
    c.invScaled[level](y.data(), o.invScaled.data(), scale);
    return o;
}

std::string Name(int order, DspProcessorLevel level) { return "order " + std::to_string(order) + " " + DspLevelName(level); }

TEST(RealFftCodelets, AgainstTheDoubleDft)
{
    for (int order = 0; order <= 5; ++order) {
        const size_t n = size_t{1} << order;
        for (uint32_t seed = 0; seed < 20; ++seed) {
            const std::vector<float> x = RandomReal(n, seed), y = RandomReal(n, 1000 + seed);
            const std::vector<double> spectrum = Packed(RealSpectrum(x), n), inverse = RealInverse(y);
            const float scale = 0.37f + static_cast<float>(seed);
            for (DspProcessorLevel level : SupportedDspLevels()) {
                const Outputs o = RunAll(order, level, x, y, scale);
                ASSERT_TRUE(CloseToReal(o.fwd, spectrum, 1.0)) << Name(order, level);
                ASSERT_TRUE(CloseToReal(o.inv, inverse, 1.0)) << Name(order, level);
                ASSERT_TRUE(CloseToReal(o.fwdScaled, spectrum, scale)) << Name(order, level);
                ASSERT_TRUE(CloseToReal(o.invScaled, inverse, scale)) << Name(order, level);
                // There and back: N times the signal, or the signal itself with the scale 1/N.
                std::vector<float> back(n);
                kCodelets[order].inv[level](o.fwd.data(), back.data());
                ASSERT_TRUE(CloseToReal(back, std::vector<double>(x.begin(), x.end()), static_cast<double>(n))) << Name(order, level);
                kCodelets[order].invScaled[level](o.fwd.data(), back.data(), 1.0f / static_cast<float>(n));
                ASSERT_TRUE(CloseToReal(back, std::vector<double>(x.begin(), x.end()), 1.0)) << Name(order, level);
            }
        }
    }
}

// The SSE builds agree bit for bit; every codelet gives the same bits in place, writes exactly N floats
// and needs no alignment.
TEST(RealFftCodelets, BuildsPlacesAndAlignment)
{
    std::mt19937 rng(7);
    for (int order = 0; order <= 5; ++order) {
        const size_t n = size_t{1} << order;
        const std::vector<float> x = RandomFloats(n, rng, false), y = RandomFloats(n, rng, false);
        Outputs sse;
        for (DspProcessorLevel level : SupportedDspLevels()) {
            const Outputs o = RunAll(order, level, x, y, 0.125f);
            if (level == dspLevelSse2) sse = o;
            if (level > dspLevelSse2) {
                EXPECT_TRUE(SameBits(o.fwd, sse.fwd)) << Name(order, level);
                EXPECT_TRUE(SameBits(o.inv, sse.inv)) << Name(order, level);
                EXPECT_TRUE(SameBits(o.fwdScaled, sse.fwdScaled)) << Name(order, level);
                EXPECT_TRUE(SameBits(o.invScaled, sse.invScaled)) << Name(order, level);
            }
            const RealCodelets& c = kCodelets[order];
            for (size_t offset : {size_t{1}, size_t{4}, size_t{13}}) {
                GuardedBuffer data(4 * n, offset);
                data.Load(x.data(), 4 * n);
                c.fwd[level](data.as<float>(), data.as<float>());
                EXPECT_TRUE(SameBits(data.Read<float>(n), o.fwd)) << Name(order, level);
                data.Load(y.data(), 4 * n);
                c.invScaled[level](data.as<float>(), data.as<float>(), 0.125f);
                EXPECT_TRUE(SameBits(data.Read<float>(n), o.invScaled)) << Name(order, level);
                ASSERT_TRUE(data.GuardsIntact()) << Name(order, level);
            }
        }
    }
}

// Orders 0 to 3 evaluate exactly these sums at every SSE level (x0..x7 the samples, p0..p7 the packed
// values, c = cos(pi/4) and r = sqrt(2) as 0x3F3504F3 and 0x3FB504F3, doubling an addition); the scaled
// codelets scale the values of the first step.
std::vector<float> ListedForward(const std::vector<float>& x, bool scaled, float s)
{
    auto sc = [&](float v) { return scaled ? v * s : v; };
    switch (x.size()) {
    case 1: return {sc(x[0])};
    case 2: return {sc(x[0] + x[1]), sc(x[0] - x[1])};
    case 4: {
        const float a = sc(x[0] + x[2]), b = sc(x[3] + x[1]);
        return {a + b, a - b, sc(x[0] - x[2]), sc(x[3] - x[1])};
    }
    default: {
        const float c = FromBits(0x3F3504F3), negC = FromBits(0xBF3504F3);
        const float a0 = sc(x[0] + x[4]), a1 = sc(x[2] + x[6]), a2 = sc(x[1] + x[5]), a3 = sc(x[3] + x[7]);
        const float d0 = sc(x[0] - x[4]), d1 = sc(x[1] - x[5]), d2 = sc(x[2] - x[6]), d3 = sc(x[3] - x[7]);
        const float e = a0 + a1, f = a2 + a3, p = (d1 - d3) * c, q = (d1 + d3) * negC;
        return {e + f, e - f, d0 + p, q - d2, a0 - a1, a3 - a2, d0 - p, d2 + q};
    }
    }
}

std::vector<float> ListedInverse(const std::vector<float>& p, bool scaled, float s)
{
    auto sc = [&](float v) { return scaled ? v * s : v; };
    if (p.size() == 4) {
        const float g = sc(p[0] + p[1]), h = sc(p[0] - p[1]), a = sc(p[2] + p[2]), b = sc(p[3] + p[3]);
        return {g + a, h - b, g - a, h + b};
    }
    const float r = FromBits(0x3FB504F3), negR = FromBits(0xBFB504F3);
    const float g = sc(p[0] + p[1]), h = sc(p[0] - p[1]), a = sc(p[4] + p[4]), b = sc(p[5] + p[5]);
    const float e = g + a, e2 = g - a, f = h - b, f2 = h + b;
    const float s1 = sc(p[2] + p[6]), s2 = sc(p[2] - p[6]), s3 = sc(p[3] + p[7]), s4 = sc(p[3] - p[7]);
    const float v = (s2 - s3) * r, w = (s2 + s3) * negR;
    std::vector<float> y(8);
    y[0] = e + (s1 + s1);
    y[4] = e - (s1 + s1);
    y[1] = f + v;
    y[5] = f - v;
    y[2] = e2 - (s4 + s4);
    y[6] = e2 + (s4 + s4);
    y[3] = f2 + w;
    y[7] = f2 - w;
    return y;
}

TEST(RealFftCodelets, OrdersZeroToThreeAsWritten)
{
    std::mt19937 rng(3);
    for (int order = 0; order <= 3; ++order) {
        const size_t n = size_t{1} << order;
        for (int round = 0; round < 50; ++round) {
            const std::vector<float> x = RandomFloats(n, rng), y = RandomFloats(n, rng);
            const float s = FromBits(0x3D800000 + static_cast<uint32_t>(round) * 7919);
            for (DspProcessorLevel level : SupportedDspLevels()) {
                if (level == dspLevelGeneric) continue;
                const Outputs o = RunAll(order, level, x, y, s);
                ASSERT_TRUE(SameValues(o.fwd, ListedForward(x, false, s))) << Name(order, level);
                ASSERT_TRUE(SameValues(o.fwdScaled, ListedForward(x, true, s))) << Name(order, level);
                if (order < 2) continue;
                ASSERT_TRUE(SameValues(o.inv, ListedInverse(y, false, s))) << Name(order, level);
                ASSERT_TRUE(SameValues(o.invScaled, ListedInverse(y, true, s))) << Name(order, level);
            }
        }
    }
}

TEST(RealFftCodelets, EdgeCases)
{
    for (DspProcessorLevel level : SupportedDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        // Order 0 copies the bits, a signalling NaN's payload included; scaled, it multiplies.
        const float nan = FromBits(0x7FA00001);
        float out = 0;
        kCodelets[0].fwd[level](&nan, &out);
        EXPECT_EQ(BitsOf(out), 0x7FA00001u);
        const float three = 3.0f;
        kCodelets[0].fwdScaled[level](&three, &out, 0.5f);
        EXPECT_EQ(out, 1.5f);
        // Order 1 both ways: [a + b, a - b], so there and back is [2a, 2b].
        std::vector<float> two = {1.5f, -4.0f};
        kCodelets[1].fwd[level](two.data(), two.data());
        EXPECT_EQ(two, (std::vector<float>{-2.5f, 5.5f}));
        kCodelets[1].inv[level](two.data(), two.data());
        EXPECT_EQ(two, (std::vector<float>{3.0f, -8.0f}));
        // An impulse at sample 1 of four: X0 = 1, X2 = -1, X1 = -i.
        std::vector<float> four = {0, 1, 0, 0};
        kCodelets[2].fwd[level](four.data(), four.data());
        EXPECT_EQ(four, (std::vector<float>{1, -1, 0, -1}));
        // A constant v: N v in place 0, zeros (of either sign) elsewhere.
        for (int order = 1; order <= 5; ++order) {
            const size_t n = size_t{1} << order;
            std::vector<float> v(n, 0.75f);
            kCodelets[order].fwd[level](v.data(), v.data());
            EXPECT_EQ(v[0], 0.75f * static_cast<float>(n)) << order;
            for (size_t i = 1; i < n; ++i) EXPECT_EQ(v[i], 0.0f) << order << " " << i;
        }
    }
}

// Each row holds its own level's routines; the complex columns are the complex FFT's codelets of the
// direction's exponent (-1 for the forward block), so they are the ones of dspCodeletTable.
TEST(RealFftCodelets, TableRows)
{
    for (int level = 0; level < dspLevelCount; ++level) {
        SCOPED_TRACE(DspLevelName(static_cast<DspProcessorLevel>(level)));
        const DspRealFftCodeletRow& row = dspRealFftCodeletTable[dspCodeletRow(level)];
        const DspFftCodeletRow& minus = dspCodeletTable.fftInverse[dspCodeletRow(level)];
        const DspFftCodeletRow& plus = dspCodeletTable.fftForward[dspCodeletRow(level)];
        for (int order = 0; order <= 5; ++order) {
            EXPECT_EQ(row.forward.real[order], kCodelets[order].fwd[level]) << order;
            EXPECT_EQ(row.forward.realScaled[order], kCodelets[order].fwdScaled[level]) << order;
            EXPECT_EQ(row.inverse.real[order], kCodelets[order].inv[level]) << order;
            EXPECT_EQ(row.inverse.realScaled[order], kCodelets[order].invScaled[level]) << order;
            EXPECT_EQ(row.forward.complex[order], minus.plain[order]) << order;
            EXPECT_EQ(row.forward.complexScaled[order], minus.scaled[order]) << order;
            EXPECT_EQ(row.inverse.complex[order], plus.plain[order]) << order;
            EXPECT_EQ(row.inverse.complexScaled[order], plus.scaled[order]) << order;
        }
    }
}

}  // namespace
