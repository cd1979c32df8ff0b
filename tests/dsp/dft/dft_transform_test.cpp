// The DFT against a double-precision reference: every length up to 2000 whose prime factors are 2, 3 and
// 5, and 12288, both directions, every scale flag, in place and out of place, at every level this
// machine supports; the SSE levels agree bit for bit. Lengths 9, 10 and 15 wait for their codelets.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "dsp/dft/dft.h"
#include "tests/dsp/dft/dft_reference.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"

using namespace zeltest;

namespace {

bool FactorsTwoThreeFive(size_t n)
{
    for (size_t p : {2, 3, 5})
        while (n % p == 0) n /= p;
    return n == 1;
}

struct Results {
    std::vector<float> forward, inverse;
};

// One spec: forward and inverse out of place with the caller's buffer at an odd address against the
// reference, then both in place with no buffer, which must give the same bits.
void CheckSpec(size_t n, int flag, const std::vector<float>& x, const std::vector<ComplexD>& plus, Results& r)
{
    const size_t bytes = 8 * n, offset = 4 * (n % 4);
    DspDftSpec* spec = nullptr;
    ASSERT_EQ(dspDftCreate(&spec, static_cast<int>(n), flag, 0), dspOk);
    int bufferBytes = -1;
    ASSERT_EQ(dspDftGetBufferSize(spec, &bufferBytes), dspOk);
    GuardedBuffer src(bytes, offset), dst(bytes, (offset + 8) % 16), buffer(static_cast<size_t>(bufferBytes), 12 - offset % 8);
    src.Load(x.data(), bytes);
    ASSERT_EQ(dspDftForward(src.as<DspComplex32>(), dst.as<DspComplex32>(), spec, buffer.data()), dspOk);
    r.forward = dst.Read<float>(2 * n);
    ASSERT_EQ(dspDftInverse(src.as<DspComplex32>(), dst.as<DspComplex32>(), spec, buffer.data()), dspOk);
    r.inverse = dst.Read<float>(2 * n);
    EXPECT_TRUE(src.GuardsIntact() && dst.GuardsIntact() && buffer.GuardsIntact());
    EXPECT_TRUE(SameBits(src.Read<float>(2 * n), x)) << "src changed";
    EXPECT_TRUE(CloseToReference(r.forward.data(), plus, ScaleOfFlag(flag, true, n))) << "forward";
    EXPECT_TRUE(CloseToReference(r.inverse.data(), plus, ScaleOfFlag(flag, false, n), true)) << "inverse";

    GuardedBuffer inPlace(bytes, offset);
    inPlace.Load(x.data(), bytes);
    ASSERT_EQ(dspDftForward(inPlace.as<DspComplex32>(), inPlace.as<DspComplex32>(), spec, nullptr), dspOk);
    EXPECT_TRUE(SameBits(inPlace.Read<float>(2 * n), r.forward)) << "forward in place";
    inPlace.Load(x.data(), bytes);
    ASSERT_EQ(dspDftInverse(inPlace.as<DspComplex32>(), inPlace.as<DspComplex32>(), spec, nullptr), dspOk);
    EXPECT_TRUE(SameBits(inPlace.Read<float>(2 * n), r.inverse)) << "inverse in place";
    EXPECT_TRUE(inPlace.GuardsIntact());
    EXPECT_EQ(dspDftFree(spec), dspOk);
}

void CheckLength(size_t n)
{
    SCOPED_TRACE("length " + std::to_string(n));
    if (n == 9 || n == 10 || n == 15) {
        // Their codelets come with the next lengths; until then the spec is refused.
        forEachDspLevel([&](DspProcessorLevel) {
            DspDftSpec* spec = nullptr;
            EXPECT_EQ(dspDftCreate(&spec, static_cast<int>(n), 8, 0), dspErrLength);
        });
        return;
    }
    const std::vector<float> x = RandomSignal(n, 7000u + static_cast<uint32_t>(n));
    const std::vector<ComplexD> plus = ReferenceDft(x.data(), n, +1);
    std::map<int, std::map<DspProcessorLevel, Results>> results;  // by flag, by level
    forEachDspLevel([&](DspProcessorLevel level) {
        for (int flag : kScaleFlags) {
            SCOPED_TRACE("flag " + std::to_string(flag));
            CheckSpec(n, flag, x, plus, results[flag][level]);
        }
    });
    // The SSE levels run the same operations, except the power-of-two FFT's level 1 above the codelets.
    const bool sse2Agrees = n <= 16 || (n & (n - 1)) != 0;
    for (auto& [flag, byLevel] : results) {
        const auto first = byLevel.find(dspLevelSse3);
        if (first == byLevel.end()) continue;
        for (auto& [level, r] : byLevel) {
            if (level == dspLevelGeneric || (level == dspLevelSse2 && !sse2Agrees)) continue;
            EXPECT_TRUE(SameBits(r.forward, first->second.forward)) << DspLevelName(level) << " forward, flag " << flag;
            EXPECT_TRUE(SameBits(r.inverse, first->second.inverse)) << DspLevelName(level) << " inverse, flag " << flag;
        }
    }
}

struct LengthRange {
    int first, last;
};

class DftAgainstReference : public ::testing::TestWithParam<LengthRange> {};

TEST_P(DftAgainstReference, EveryLengthOfFactorsTwoThreeFive)
{
    for (int n = GetParam().first; n <= GetParam().last; ++n)
        if (FactorsTwoThreeFive(static_cast<size_t>(n))) CheckLength(static_cast<size_t>(n));
}

std::string RangeName(const ::testing::TestParamInfo<LengthRange>& info)
{
    return "Lengths" + std::to_string(info.param.first) + "to" + std::to_string(info.param.last);
}

INSTANTIATE_TEST_SUITE_P(Lengths, DftAgainstReference,
                         ::testing::Values(LengthRange{1, 100}, LengthRange{101, 400}, LengthRange{401, 800},
                                           LengthRange{801, 1200}, LengthRange{1201, 1600}, LengthRange{1601, 2000}),
                         RangeName);

// Above 2000 points the drivers split the transform depth-first before the sweeps.
TEST(DftAgainstReference, Length12288)
{
    CheckLength(12288);
}

TEST(DftAgainstReference, ReferenceAgreesWithTheNaiveDft)
{
    for (size_t n : {1, 2, 6, 7, 12, 45, 160, 300, 1001})
        for (int sign : {-1, 1}) {
            const std::vector<float> x = RandomSignal(n, 3u);
            const std::vector<ComplexD> naive = NaiveDft(ToComplex(x.data(), n), sign), fast = ReferenceDft(x.data(), n, sign);
            for (size_t k = 0; k < n; ++k) ASSERT_LT(std::abs(naive[k] - fast[k]), 1e-11) << n << " " << k;
        }
}

}  // namespace
