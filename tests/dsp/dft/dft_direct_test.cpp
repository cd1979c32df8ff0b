// The direct DFT at every level against the double-precision DFT, for odd and even lengths (both classes
// of the middle output), both directions, in place; the SSE levels agree bit for bit, and the split
// variant gives the interleaved transform's bits; the real-to-packed and packed-to-real variants against
// their definitions.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/dft/dft_direct.h"
#include "dsp/dft/dft_setup.h"
#include "dsp/memory.h"
#include "tests/dsp/dft/dft_reference.h"
#include "tests/dsp/dft/dft_test_util.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"

using namespace zeltest;

namespace {

using DirectFn = void (*)(const DspComplex32*, DspComplex32*, int, int, const DspComplex32*, float*);
const DirectFn kDirect[dspLevelCount] = DSP_LEVEL_BUILDS(dspDftDirect);
using SplitFn = void (*)(const float*, const float*, float*, float*, int, int, const DspComplex32*, float*);
const SplitFn kSplit[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspDftDirectSplit);
using RealFn = void (*)(const float*, float*, int, const DspComplex32*, float*);
const RealFn kToPacked[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspDftDirectRealToPacked);
const RealFn kToReal[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspDftDirectPackedToReal);

// Within single-precision rounding of the O(n^2) sums: relative to the values' root mean square.
::testing::AssertionResult Near(const float* actual, const std::vector<ComplexD>& expected, size_t stride = 2)
{
    double level = 0, worst = 0;
    for (const ComplexD& e : expected) level += std::norm(e);
    level = std::sqrt(level / static_cast<double>(expected.size()));
    for (size_t k = 0; k < expected.size(); ++k) {
        const double err = std::abs(ComplexD(actual[stride * k], stride == 2 ? actual[2 * k + 1] : 0.0) - expected[k]);
        worst = std::max(worst, err / level);
    }
    if (worst <= 2e-6) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "relative error " << worst;
}

const std::vector<int> kLengths = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 17, 18, 20, 31, 37, 40, 97, 149, 150};

TEST(DftDirect, AgainstTheDoubleDft)
{
    for (int n : kLengths) {
        const size_t count = static_cast<size_t>(n);
        const std::vector<float> x = RandomComplexSignal(count, static_cast<uint32_t>(n));
        const std::vector<ComplexD> plus = ReferenceDft(x.data(), count, +1), minus = ReferenceDft(x.data(), count, -1);
        std::vector<float> sse[2];
        for (DspProcessorLevel level : SupportedDspLevels()) {
            SCOPED_TRACE("length " + std::to_string(n) + " " + DspLevelName(level));
            const LevelRoots tw(n, level);
            for (int direction : {-1, 1}) {
                GuardedBuffer src(8 * count, 4), dst(8 * count, 8), buffer(8 * count, 0);
                src.Load(x.data(), 8 * count);
                kDirect[level](src.as<DspComplex32>(), dst.as<DspComplex32>(), n, direction, tw.table, buffer.as<float>());
                const std::vector<float> y = dst.Read<float>(2 * count);
                // Direction -1 is the exponent +1 transform.
                EXPECT_TRUE(Near(y.data(), direction < 0 ? plus : minus)) << "direction " << direction;
                EXPECT_TRUE(src.GuardsIntact() && dst.GuardsIntact() && buffer.GuardsIntact());
                if (n <= 2) {
                    EXPECT_TRUE(buffer.RegionUntouched());
                }
                // In place, the same bits.
                src.Load(x.data(), 8 * count);
                kDirect[level](src.as<DspComplex32>(), src.as<DspComplex32>(), n, direction, tw.table, buffer.as<float>());
                EXPECT_TRUE(SameBits(src.Read<float>(2 * count), y)) << "in place";
                if (level == dspLevelGeneric) continue;
                std::vector<float>& first = sse[direction < 0 ? 0 : 1];
                if (first.empty()) {
                    first = y;
                } else {
                    EXPECT_TRUE(SameBits(y, first)) << "SSE levels differ";
                }
                // The split variant: the same records and sums on separate arrays, the same bits.
                std::vector<float> re(count), im(count), outRe(count), outIm(count);
                for (size_t k = 0; k < count; ++k) re[k] = x[2 * k], im[k] = x[2 * k + 1];
                kSplit[level](re.data(), im.data(), outRe.data(), outIm.data(), n, direction, tw.table, buffer.as<float>());
                std::vector<float> joined(2 * count);
                for (size_t k = 0; k < count; ++k) joined[2 * k] = outRe[k], joined[2 * k + 1] = outIm[k];
                EXPECT_TRUE(SameBits(joined, y)) << "split";
            }
        }
    }
}

// A unit impulse at 1 gives the roots exp(-d 2 pi i j/n); the middle output of an even length is the
// alternating sum in both classes of n mod 4.
TEST(DftDirect, ImpulseAndAlternatingSum)
{
    for (int n : {17, 18, 20}) {
        const size_t count = static_cast<size_t>(n);
        forEachDspLevel([&](DspProcessorLevel level) {
            const LevelRoots tw(n, level);
            std::vector<float> x(2 * count, 0.0f), y(2 * count);
            GuardedBuffer buffer(8 * count, 0);
            float* records = buffer.as<float>();
            x[2] = 1.0f;
            for (int direction : {-1, 1}) {
                kDirect[level](reinterpret_cast<const DspComplex32*>(x.data()), reinterpret_cast<DspComplex32*>(y.data()), n, direction,
                               tw.table, records);
                for (size_t j = 0; j < count; ++j) {
                    const double angle = -direction * 2 * std::numbers::pi * static_cast<double>(j) / n;
                    EXPECT_NEAR(y[2 * j], std::cos(angle), 1e-6) << n << " " << j;
                    EXPECT_NEAR(y[2 * j + 1], std::sin(angle), 1e-6) << n << " " << j;
                }
            }
            if (n % 2) return;
            for (size_t k = 0; k < count; ++k) x[2 * k] = static_cast<float>(k + 1), x[2 * k + 1] = 0.5f * static_cast<float>(k % 3);
            double re = 0, im = 0;
            for (size_t k = 0; k < count; ++k) re += (k % 2 ? -1 : 1) * x[2 * k], im += (k % 2 ? -1 : 1) * x[2 * k + 1];
            kDirect[level](reinterpret_cast<const DspComplex32*>(x.data()), reinterpret_cast<DspComplex32*>(y.data()), n, 1, tw.table,
                           records);
            EXPECT_EQ(y[n], static_cast<float>(re)) << n;
            EXPECT_EQ(y[n + 1], static_cast<float>(im)) << n;
        });
    }
}

// Real samples to the packed half spectrum of exp(-2 pi i jk/n), and a packed spectrum back to samples
// with exp(+2 pi i jk/n), unscaled; one after the other they give n times the samples.
TEST(DftDirect, RealVariants)
{
    for (int n : {1, 2, 3, 4, 5, 6, 17, 18, 20, 31}) {
        const size_t count = static_cast<size_t>(n);
        const std::vector<float> signal = RandomComplexSignal(count, static_cast<uint32_t>(n + 50));
        std::vector<float> x(count);
        for (size_t k = 0; k < count; ++k) x[k] = signal[k];
        // The packed layout of the exponent -1 spectrum of x.
        std::vector<float> complexX(2 * count, 0.0f);
        for (size_t k = 0; k < count; ++k) complexX[2 * k] = x[k];
        const std::vector<ComplexD> Y = ReferenceDft(complexX.data(), count, -1);
        const size_t odd = count % 2, pairs = odd ? (count - 1) / 2 : count / 2 - 1;
        std::vector<double> packedFloats(count);
        packedFloats[0] = Y[0].real();
        if (!odd && count > 1) packedFloats[1] = Y[count / 2].real();
        for (size_t j = 1; j <= pairs; ++j) packedFloats[2 * j - odd] = Y[j].real(), packedFloats[2 * j - odd + 1] = Y[j].imag();
        for (DspProcessorLevel level : SupportedDspLevels()) {
            if (!kToPacked[level]) continue;
            SCOPED_TRACE("length " + std::to_string(n) + " " + DspLevelName(level));
            const LevelRoots tw(n, level);
            GuardedBuffer buffer(8 * count, 0);
            std::vector<float> spectrum(count), back(count);
            kToPacked[level](x.data(), spectrum.data(), n, tw.table, buffer.as<float>());
            double level2 = 0, worst = 0;
            for (size_t i = 0; i < count; ++i) level2 += packedFloats[i] * packedFloats[i];
            for (size_t i = 0; i < count; ++i) worst = std::max(worst, std::abs(spectrum[i] - packedFloats[i]));
            EXPECT_LE(worst, 2e-6 * std::sqrt(level2 / static_cast<double>(count)) + 1e-7) << "to packed";
            kToReal[level](spectrum.data(), back.data(), n, tw.table, buffer.as<float>());
            for (size_t k = 0; k < count; ++k) EXPECT_NEAR(back[k], n * x[k], 3e-6 * n) << k;
            EXPECT_TRUE(buffer.GuardsIntact());
        }
    }
}

}  // namespace
