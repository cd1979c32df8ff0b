// The DFT against a double-precision reference: every length from 1 to 600, a spread of lengths to 5000
// (every length to 5000 with ZEL_FFT_LONG=1) and the long examples (12288 split depth-first, 151 squared
// by chirp-z), both directions, every scale flag, out of place with the caller's buffer and in place
// without one, at every level this machine supports. The errors stay within bounds that grow with log n,
// and the SSE levels agree bit for bit where they run the same arithmetic, in place or not.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <map>
#include <string>

#include "dsp/dft/dft.h"
#include "dsp/dft/dft_setup.h"
#include "tests/dsp/dft/dft_reference.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"

using namespace zeltest;

namespace {

double Log2(size_t n) { return std::log2(static_cast<double>(n)); }

// Relative to the root mean square of scale * expected: the root mean square of the errors at most
// 6e-8 (1 + log2 n), the largest at most 4e-7 (1 + log2 n). `mirrored` reads the exponent -1
// transform from the exponent +1 one.
::testing::AssertionResult WithinLogBound(const float* actual, const std::vector<ComplexD>& plus, double scale, bool mirrored)
{
    const size_t n = plus.size();
    double level = 0, sum = 0, largest = 0;
    for (size_t k = 0; k < n; ++k) {
        const ComplexD e = plus[mirrored ? (n - k) % n : k] * scale;
        const double err = std::norm(ComplexD(actual[2 * k], actual[2 * k + 1]) - e);
        level += std::norm(e);
        sum += err;
        largest = std::max(largest, err);
    }
    const double rmsLevel = std::sqrt(level / static_cast<double>(n)), growth = 1 + Log2(n);
    const double rms = std::sqrt(sum / static_cast<double>(n)) / rmsLevel, max = std::sqrt(largest) / rmsLevel;
    if (std::isfinite(rms) && rms <= 6e-8 * growth && max <= 4e-7 * growth) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "relative error rms " << rms << ", largest " << max << " (n " << n << ")";
}

bool HasPlan(int n)
{
    DspDftSpec spec{};
    return n > dspDftCodeletMaxLength && (n & (n - 1)) != 0 && dspDftFactorise(&spec, n) > 0;
}

int Order(int n)
{
    int order = 0;
    while ((1 << order) < n) ++order;
    return order;
}

// Whether the transforms of length n at `level` give the bits of level 2: the codelets, the plans and the
// direct DFT at every SSE level; the power-of-two FFT and chirp-z (through its FFTs of order log2 m) where
// the complex FFT of that order does.
bool BitsAsLevel2(DspProcessorLevel level, int n)
{
    if (level == dspLevelGeneric) return false;
    if (n <= dspDftCodeletMaxLength) return true;
    if ((n & (n - 1)) == 0) return ComplexFftBitsAsLevel2(level, Order(n));
    return HasPlan(n) || n <= dspDftDirectMaxLength || ComplexFftBitsAsLevel2(level, Order(2 * n - 1));
}

struct Results {
    std::vector<float> forward, inverse;
};

// The arrays of one length: input out of place, output, and the data of an in-place call.
struct Arrays {
    explicit Arrays(size_t n) : bytes(8 * n), src(bytes, 4 * (n % 4)), dst(bytes, (4 * (n % 4) + 8) % 16), inPlace(bytes, 4 * (n % 4)) {}
    size_t bytes;
    GuardedBuffer src, dst, inPlace;
};

// One spec: both directions against the reference, one out of place with the caller's buffer at an odd
// address and the other in place with no buffer (the entry allocates one for the call). Which direction
// runs in place alternates with the level and the flag, so that both placements of every flag and
// direction meet among the SSE levels, which must agree bit for bit.
void CheckSpec(size_t n, DspProcessorLevel level, int flagIndex, const std::vector<float>& x, const std::vector<ComplexD>& plus,
               Arrays& a, Results& r)
{
    const int flag = kScaleFlags[flagIndex];
    DspDftSpec* spec = nullptr;
    ASSERT_EQ(dspDftCreate(&spec, static_cast<int>(n), flag, 0), dspOk);
    int bufferBytes = -1;
    ASSERT_EQ(dspDftGetBufferSize(spec, &bufferBytes), dspOk);
    GuardedBuffer buffer(static_cast<size_t>(bufferBytes), 12 - 4 * (n % 2));
    const bool forwardInPlace = (static_cast<int>(level) + flagIndex) % 2 == 1;
    for (bool forward : {true, false}) {
        const auto entry = forward ? dspDftForward : dspDftInverse;
        std::vector<float>& out = forward ? r.forward : r.inverse;
        if (forward == forwardInPlace) {
            a.inPlace.Load(x.data(), a.bytes);
            ASSERT_EQ(entry(a.inPlace.as<DspComplex32>(), a.inPlace.as<DspComplex32>(), spec, nullptr), dspOk);
            out = a.inPlace.Read<float>(2 * n);
        } else {
            a.src.Load(x.data(), a.bytes);
            ASSERT_EQ(entry(a.src.as<DspComplex32>(), a.dst.as<DspComplex32>(), spec, buffer.data()), dspOk);
            out = a.dst.Read<float>(2 * n);
            EXPECT_TRUE(SameBits(a.src.Read<float>(2 * n), x)) << "src changed";
        }
        EXPECT_TRUE(WithinLogBound(out.data(), plus, ScaleOfFlag(flag, forward, n), !forward))
            << (forward ? "forward" : "inverse") << (forward == forwardInPlace ? " in place" : " out of place");
    }
    EXPECT_TRUE(a.src.GuardsIntact() && a.dst.GuardsIntact() && a.inPlace.GuardsIntact() && buffer.GuardsIntact());
    EXPECT_EQ(dspDftFree(spec), dspOk);
}

// The reference is computed once per length, for every level and flag.
void CheckLength(size_t n)
{
    SCOPED_TRACE("length " + std::to_string(n));
    const std::vector<float> x = RandomComplexSignal(n, 7000u + static_cast<uint32_t>(n));
    const std::vector<ComplexD> plus = ReferenceDft(x.data(), n, +1);
    Arrays arrays(n);
    std::map<int, std::map<DspProcessorLevel, Results>> results;  // by flag, by level
    forEachDspLevel([&](DspProcessorLevel level) {
        for (int f = 0; f < 4; ++f) {
            SCOPED_TRACE("flag " + std::to_string(kScaleFlags[f]));
            CheckSpec(n, level, f, x, plus, arrays, results[kScaleFlags[f]][level]);
        }
    });
    for (auto& [flag, byLevel] : results) {
        const auto base = byLevel.find(dspLevelSse3);
        if (base == byLevel.end()) continue;
        for (auto& [level, r] : byLevel) {
            if (!BitsAsLevel2(level, static_cast<int>(n))) continue;
            EXPECT_TRUE(SameBits(r.forward, base->second.forward)) << DspLevelName(level) << " forward, flag " << flag;
            EXPECT_TRUE(SameBits(r.inverse, base->second.inverse)) << DspLevelName(level) << " inverse, flag " << flag;
        }
    }
}

struct LengthRange {
    int first, last;
};

bool LongRun()
{
    const char* on = std::getenv("ZEL_FFT_LONG");
    return on && std::string(on) == "1";
}

// The quick sweep: every length to 600 (every codelet, every direct prime, plans with every radix,
// chirp-z from 151 on); above it the worked examples, lengths of each method and of the depth-first
// split, and about one length in eighty picked by a hash.
bool InQuickSweep(int n)
{
    if (n <= 600) return true;
    for (int chosen : {1009, 1024, 1352, 2001, 2002, 2048, 2310, 3003, 4004, 4096, 4913, 4999, 5000})
        if (n == chosen) return true;
    return (static_cast<uint32_t>(n) * 2654435761u) >> 24 < 3;
}

class DftAgainstReference : public ::testing::TestWithParam<LengthRange> {};

TEST_P(DftAgainstReference, EveryLength)
{
    const bool all = LongRun();
    for (int n = GetParam().first; n <= GetParam().last; ++n)
        if (all || InQuickSweep(n)) CheckLength(static_cast<size_t>(n));
}

std::string RangeName(const ::testing::TestParamInfo<LengthRange>& info)
{
    return "Lengths" + std::to_string(info.param.first) + "to" + std::to_string(info.param.last);
}

// Ranges of about equal cost, so that the test runner spreads them over its workers.
std::vector<LengthRange> Ranges()
{
    std::vector<LengthRange> ranges;
    for (int first = 1, width = 400; first <= 5000; first += width, width = std::max(150, width - 25))
        ranges.push_back({first, std::min(5000, first + width - 1)});
    return ranges;
}

INSTANTIATE_TEST_SUITE_P(Lengths, DftAgainstReference, ::testing::ValuesIn(Ranges()), RangeName);

// Above 2000 points the drivers split a plan depth-first before the sweeps; 151 squared has no plan
// (its factor 151 exceeds the largest radix) and runs chirp-z with FFTs of 65536 points.
TEST(DftAgainstReference, LongLengths)
{
    for (size_t n : {12288, 22801}) CheckLength(n);
}

TEST(DftAgainstReference, ReferenceAgreesWithTheNaiveDft)
{
    for (size_t n : {1, 2, 6, 7, 12, 45, 67, 160, 300, 1001, 1009, 2018})
        for (int sign : {-1, 1}) {
            const std::vector<float> x = RandomComplexSignal(n, 3u);
            const std::vector<ComplexD> naive = NaiveDft(ToComplex(x.data(), n), sign), fast = ReferenceDft(x.data(), n, sign);
            for (size_t k = 0; k < n; ++k) ASSERT_LT(std::abs(naive[k] - fast[k]), 1e-10) << n << " " << k;
        }
}

}  // namespace
