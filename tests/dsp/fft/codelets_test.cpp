// The codelets of lengths 1 to 16 and the FFT's 32-point codelets, all four variants at every level,
// against a double-precision DFT; the bit-level relations between their builds; the FFT's codelet rows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/dft/codelets/codelet_table.h"
#include "dsp/fft/fft32.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/fft/fft_reference.h"

using namespace zeltest;

namespace {

struct Codelets {
    size_t n;
    DspCodelet fwd[dspLevelCount], inv[dspLevelCount];
    DspScaledCodelet fwdScaled[dspLevelCount], invScaled[dspLevelCount];
};

#define DSP_CODELETS(n)                                                                                              \
    Codelets                                                                                                         \
    {                                                                                                                \
        n,                                                                                                           \
        DSP_LEVEL_BUILDS(dspDftCodeletFwd##n),                                                                       \
        DSP_LEVEL_BUILDS(dspDftCodeletInv##n),                                                                       \
        DSP_LEVEL_BUILDS(dspDftCodeletFwdScaled##n),                                                                 \
        DSP_LEVEL_BUILDS(dspDftCodeletInvScaled##n)                                                                  \
    }

// Lengths 1 and 2 serve both directions with their forward codelets.
const Codelets kCodelets[] = {
    {1, DSP_LEVEL_BUILDS(dspDftCodeletFwd1), DSP_LEVEL_BUILDS(dspDftCodeletFwd1),
     DSP_LEVEL_BUILDS(dspDftCodeletFwdScaled1), DSP_LEVEL_BUILDS(dspDftCodeletFwdScaled1)},
    {2, DSP_LEVEL_BUILDS(dspDftCodeletFwd2), DSP_LEVEL_BUILDS(dspDftCodeletFwd2),
     DSP_LEVEL_BUILDS(dspDftCodeletFwdScaled2), DSP_LEVEL_BUILDS(dspDftCodeletFwdScaled2)},
    DSP_CODELETS(3),
    DSP_CODELETS(4),
    DSP_CODELETS(5),
    DSP_CODELETS(6),
    DSP_CODELETS(8),
    DSP_CODELETS(16),
    {32, DSP_LEVEL_BUILDS(dspFftFwd32), DSP_LEVEL_BUILDS(dspFftInv32), DSP_LEVEL_BUILDS(dspFftFwd32Scaled), DSP_LEVEL_BUILDS(dspFftInv32Scaled)},
    DSP_CODELETS(12),
    DSP_CODELETS(7),
    DSP_CODELETS(9),
    DSP_CODELETS(10),
    DSP_CODELETS(11),
    DSP_CODELETS(13),
    DSP_CODELETS(14),
    DSP_CODELETS(15),
};

// The four variants of one codelet at one level on x, out of place: forward, inverse, and both scaled.
struct Outputs {
    std::vector<float> fwd, inv, fwdScaled, invScaled;
};
Outputs RunAll(const Codelets& c, DspProcessorLevel level, const std::vector<float>& x, float scale)
{
    Outputs o{std::vector<float>(2 * c.n), std::vector<float>(2 * c.n), std::vector<float>(2 * c.n), std::vector<float>(2 * c.n)};
    c.fwd[level](x.data(), o.fwd.data());
    c.inv[level](x.data(), o.inv.data());
    c.fwdScaled[level](x.data(), o.fwdScaled.data(), scale);
    c.invScaled[level](x.data(), o.invScaled.data(), scale);
    return o;
}

std::string Name(const Codelets& c, DspProcessorLevel level) { return "length " + std::to_string(c.n) + " " + DspLevelName(level); }

TEST(Codelets, AgainstTheDoubleDft)
{
    for (const Codelets& c : kCodelets)
        for (DspProcessorLevel level : SupportedDspLevels())
            for (uint32_t seed = 0; seed < 20; ++seed) {
                const std::vector<float> x = RandomComplexSignal(c.n, seed);
                const std::vector<ComplexD> plus = NaiveDft(ToComplex(x.data(), c.n), +1);
                const float scale = 0.37f + static_cast<float>(seed);
                const Outputs o = RunAll(c, level, x, scale);
                ASSERT_TRUE(CloseToReference(o.fwd.data(), plus, 1.0)) << Name(c, level);
                ASSERT_TRUE(CloseToReference(o.inv.data(), plus, 1.0, true)) << Name(c, level);
                ASSERT_TRUE(CloseToReference(o.fwdScaled.data(), plus, scale)) << Name(c, level);
                ASSERT_TRUE(CloseToReference(o.invScaled.data(), plus, scale, true)) << Name(c, level);
            }
}

// The SSE builds agree bit for bit; below length 32 (length 9 aside, whose inner twiddles differ by
// direction) their inverse codelet is the forward one with outputs j and n - j exchanged; in every build a scale of 1 gives the plain result, in place gives the result
// out of place, and no alignment is needed.
TEST(Codelets, RelationsBetweenBuildsAndCalls)
{
    for (const Codelets& c : kCodelets) {
        const std::vector<float> x = RandomComplexSignal(c.n, 99);
        Outputs first;
        for (DspProcessorLevel level : SupportedDspLevels()) {
            const Outputs o = RunAll(c, level, x, 1.0f);
            EXPECT_TRUE(SameBits(o.fwdScaled, o.fwd)) << Name(c, level);
            EXPECT_TRUE(SameBits(o.invScaled, o.inv)) << Name(c, level);
            if (level != dspLevelGeneric && c.n < 32 && c.n != 9) {
                std::vector<float> mirrored(2 * c.n);
                for (size_t j = 0; j < c.n; ++j) {
                    mirrored[2 * j] = o.fwd[2 * ((c.n - j) % c.n)];
                    mirrored[2 * j + 1] = o.fwd[2 * ((c.n - j) % c.n) + 1];
                }
                EXPECT_TRUE(SameBits(o.inv, mirrored)) << Name(c, level);
            }
            if (level == dspLevelSse2) first = o;
            if (level > dspLevelSse2) {
                EXPECT_TRUE(SameBits(o.fwd, first.fwd)) << Name(c, level);
                EXPECT_TRUE(SameBits(o.inv, first.inv)) << Name(c, level);
            }
            for (size_t offset : {0, 4, 8, 12}) {
                GuardedBuffer data(8 * c.n, offset);
                data.Load(x.data(), 8 * c.n);
                c.inv[level](data.as<float>(), data.as<float>());
                EXPECT_TRUE(SameBits(data.Read<float>(2 * c.n), o.inv)) << Name(c, level) << " offset " << offset;
                data.Load(x.data(), 8 * c.n);
                c.fwdScaled[level](data.as<float>(), data.as<float>(), 1.0f);
                EXPECT_TRUE(SameBits(data.Read<float>(2 * c.n), o.fwd)) << Name(c, level) << " offset " << offset;
                ASSERT_TRUE(data.GuardsIntact());
            }
        }
    }
}

TEST(Codelets, ExactCases)
{
    for (const Codelets& c : kCodelets)
        for (DspProcessorLevel level : SupportedDspLevels()) {
            SCOPED_TRACE(Name(c, level));
            // An impulse at 0 gives its value at every output.
            const float v[2] = {c.n == 32 ? 1.0f : 0.75f, c.n == 32 ? 0.0f : -2.5f};
            std::vector<float> x(2 * c.n, 0.0f);
            x[0] = v[0];
            x[1] = v[1];
            const Outputs o = RunAll(c, level, x, 0.5f);
            for (size_t j = 0; j < c.n; ++j) {
                EXPECT_EQ(o.fwd[2 * j], v[0]);
                EXPECT_EQ(o.inv[2 * j + 1], v[1]);
                EXPECT_EQ(o.fwdScaled[2 * j], 0.5f * v[0]);
            }
            // Ones at the even positions: n/2 at outputs 0 and n/2, zero elsewhere (the 7-point halves of
            // length 14 do not cancel exactly).
            if (c.n % 2 == 0 && c.n != 14) {
                for (size_t k = 0; k < c.n; ++k) x[2 * k] = (k % 2) ? 0.0f : 1.0f, x[2 * k + 1] = 0.0f;
                const Outputs e = RunAll(c, level, x, 1.0f);
                for (size_t j = 0; j < c.n; ++j) {
                    const float expected = (j == 0 || j == c.n / 2) ? static_cast<float>(c.n / 2) : 0.0f;
                    EXPECT_EQ(e.fwd[2 * j], expected) << j;
                    EXPECT_EQ(e.inv[2 * j + 1], 0.0f) << j;
                }
            }
        }
    // Length 1 copies its value bit for bit, NaN payloads included.
    for (DspProcessorLevel level : SupportedDspLevels()) {
        const float in[2] = {FromBits(0x7FC12345), FromBits(0x80000000)};
        float out[2];
        kCodelets[0].fwd[level](in, out);
        EXPECT_EQ(BitsOf(out[0]), 0x7FC12345u);
        EXPECT_EQ(BitsOf(out[1]), 0x80000000u);
    }
}

TEST(Codelets, FftRowsOfTheTable)
{
    const size_t lengthIndex[6] = {0, 1, 3, 6, 7, 8};  // lengths 1, 2, 4, 8, 16, 32 in kCodelets
    for (int level = 0; level < dspLevelCount; ++level) {
        const DspFftCodeletRow& fwd = dspCodeletTable.fftForward[dspCodeletRow(level)];
        const DspFftCodeletRow& inv = dspCodeletTable.fftInverse[dspCodeletRow(level)];
        for (int order = 0; order <= 5; ++order) {
            const Codelets& c = kCodelets[lengthIndex[order]];
            EXPECT_EQ(fwd.plain[order], c.fwd[level]) << level << " " << order;
            EXPECT_EQ(fwd.scaled[order], c.fwdScaled[level]) << level << " " << order;
            EXPECT_EQ(inv.plain[order], c.inv[level]) << level << " " << order;
            EXPECT_EQ(inv.scaled[order], c.invScaled[level]) << level << " " << order;
        }
    }
}

}  // namespace
