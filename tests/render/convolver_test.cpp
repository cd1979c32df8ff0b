#include "render/convolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "render/filter_channel.h"
#include "render/filter_definition.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/render/convolution_harness.h"

namespace {

using rendertest::ConvolutionHarness;
using rendertest::DirectConvolution;
using rendertest::FadeWeight;
using rendertest::RandomSignal;

TEST(Convolver, SizesFollowTheBlockSize)
{
    struct Case {
        int32_t B, L, M, V;
    };
    for (const Case& c : {Case{960, 1024, 3, 128}, Case{1024, 1024, 3, 0}, Case{961, 1024, 3, 126}, Case{12, 16, 214, 8},
                          Case{4096, 4096, 1, 0}, Case{3000, 4096, 1, 2192}, Case{1, 1, 2560, 0}}) {
        SCOPED_TRACE(c.B);
        Convolver convolver;
        ASSERT_EQ(convolver.Init(c.B, 2), 0) << convolver.GetLastText();
        EXPECT_EQ(convolver.GetFftSize(), c.L);
        EXPECT_EQ(convolver.GetMaxPartitions(), c.M);
        EXPECT_EQ(convolver.GetOverlapLength(), c.V);
        EXPECT_EQ(convolver.GetStorageLength(), c.M * c.L);
    }
}

// A random 2560-tap filter equals the direct convolution delayed by V, the first V samples of every
// block weighted by the cross-fade of two equal results.
TEST(Convolver, LongFilterMatchesDirectConvolution)
{
    const std::vector<float> h = RandomSignal(2560, 3, 0.05f);
    const std::vector<float> x = RandomSignal(960 * 8, 4);
    const std::vector<double> ref = DirectConvolution(x, h);
    double peak = 0.0;
    for (double v : ref) peak = std::max(peak, std::fabs(v));
    zeltest::forEachDspLevel([&](DspProcessorLevel) {
        ConvolutionHarness harness(960, h);
        const std::vector<float> y = harness.Run(x);
        double worst = 0.0;
        for (size_t t = 128; t < y.size(); ++t) {
            const double expected = ref[t - 128] * FadeWeight(int32_t(t % 960), 128);
            worst = std::max(worst, std::fabs(double(y[t]) - expected));
        }
        for (size_t t = 0; t < 128; ++t) EXPECT_NEAR(y[t], 0.0f, 2e-5 * peak);
        // Single-precision transforms of 1024 points: errors of a few units in 1e-6 of the peak.
        EXPECT_LT(worst, 2e-5 * peak) << "peak " << peak;
    });
}

// A one-tap filter of value 1: the input delayed by V, faded per block; no delay for a power of two.
TEST(Convolver, UnitTapGivesTheLatencyAndFade)
{
    for (int32_t B : {960, 1024, 961}) {
        SCOPED_TRACE(B);
        ConvolutionHarness harness(B, {1.0f});
        const int32_t V = harness.convolver.GetOverlapLength();
        const std::vector<float> x = RandomSignal(size_t(B) * 4, 9);
        const std::vector<float> y = harness.Run(x);
        for (size_t t = size_t(V); t < y.size(); ++t)
            ASSERT_NEAR(y[t], x[t - size_t(V)] * FadeWeight(int32_t(t % size_t(B)), V), 2e-6) << t;
    }
    // The dip of the fade stays within the stated range.
    for (int32_t m = 0; m < 128; ++m) {
        EXPECT_LE(FadeWeight(m, 128), 1.0 - std::pow(std::sin(M_PI / 256), 2) + 1e-6);
        EXPECT_GE(FadeWeight(m, 128), 1.0 - std::sin(M_PI / 256) - 1e-6);
    }
}

TEST(Convolver, InitRefusesBadSizesWithItsTexts)
{
    struct Case {
        int32_t B, channels, code;
        const char* text;
    };
    const Case cases[] = {
        {0, 1, -999, "Block size must be non-zero!"},
        {960, 0, -999, "Must have at least one output channel!"},
        {960, -2, -999, "Must have at least one output channel!"},
        // The output stage needs V <= B.
        {600, 1, -999, "Block size not supported by the convolver!"},
        {320, 1, -999, "Block size not supported by the convolver!"},
        {-5, 1, -999, "Block size not supported by the convolver!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.B);
        Convolver convolver;
        EXPECT_EQ(convolver.Init(c.B, c.channels), c.code);
        EXPECT_EQ(convolver.GetLastText(), c.text);
        EXPECT_FALSE(convolver.IsInitialised());
        EXPECT_EQ(convolver.Release(), 0);
        EXPECT_EQ(convolver.Init(960, 1), 0);
    }
    // 683 is the smallest block of a 1024-point transform whose overlap fits.
    Convolver edge;
    EXPECT_EQ(edge.Init(683, 1), 0);
    EXPECT_EQ(edge.GetOverlapLength(), 682);
}

TEST(Convolver, StateErrors)
{
    Convolver convolver;
    EXPECT_EQ(convolver.Reset(), -1000);
    EXPECT_EQ(convolver.GetLastText(), "Attempt to reset an uninitialised convolver!");
    std::vector<DspComplex32> spectra(1024);
    const float tap = 1.0f;
    EXPECT_EQ(convolver.WarpFilter(&tap, 1, spectra.data()), -1000);
    EXPECT_EQ(convolver.GetLastText(), "Convolver not initialised, can't warp filter!");

    ASSERT_EQ(convolver.Init(960, 1), 0);
    EXPECT_EQ(convolver.Init(1024, 2), -1000);
    EXPECT_EQ(convolver.GetLastText(), "Already initialised!");
    EXPECT_EQ(convolver.GetBlockSize(), 960);
    EXPECT_EQ(convolver.GetChannelCount(), 1);
    EXPECT_EQ(convolver.WarpFilter(nullptr, 1, spectra.data()), -1000);
    EXPECT_EQ(convolver.GetLastText(), "Coefficient storage not initialised!");

    FilterDefinition definition;
    EXPECT_EQ(definition.Init(nullptr, &tap, 1, 0), -1000);
    EXPECT_EQ(definition.GetLastText(), "Convolver not initialised");
    EXPECT_EQ(definition.Init(&convolver, &tap, 3073, 0), -999);
    EXPECT_EQ(definition.GetLastText(), "Convolver cannot support the specified filter length");
    EXPECT_EQ(definition.Init(&convolver, &tap, 0, 0), -999);
    EXPECT_EQ(definition.GetLastText(), "Filter must have at least one coefficient!");
    EXPECT_EQ(definition.Init(&convolver, nullptr, 1, 0), -1000);
    EXPECT_EQ(definition.GetLastText(), "Attempt to use uninitialised filter coefficients!");
}

// 2881 taps at B = 960 need four partitions: the definition accepts the length, the warp refuses it, and
// the released definition refuses further use.
TEST(Convolver, FilterTooLongForThePartitionsIsReleased)
{
    Convolver convolver;
    ASSERT_EQ(convolver.Init(960, 1), 0);
    const std::vector<float> taps(2881, 0.01f);
    FilterDefinition definition;
    EXPECT_EQ(definition.Init(&convolver, taps.data(), 2881, 0), -997);
    EXPECT_EQ(definition.GetLastText(), "Failed to warp filter coefficients!");
    EXPECT_EQ(convolver.GetLastCode(), -999);
    EXPECT_EQ(convolver.GetLastText(), "Coefficient length to large for Convolver!");
    EXPECT_FALSE(definition.IsInitialised());
    EXPECT_EQ(definition.GetSpectra(), nullptr);
    EXPECT_EQ(definition.UpdateCoefficients(taps.data()), -1000);
    EXPECT_EQ(definition.GetLastText(), "Attempt to update coefficients of an uninitialised filter!");
    EXPECT_EQ(definition.Init(&convolver, taps.data(), 2880, 0), 0);
    EXPECT_EQ(definition.GetSpectrumLength(), 3 * 1024);
}

TEST(Convolver, AccumulateRefusesTooManyPartitionsAndAddsNothing)
{
    Convolver convolver;
    ASSERT_EQ(convolver.Init(960, 1), 0);
    std::vector<DspComplex32> storage(4 * 1024, {1.0f, 0.0f}), spectra(4 * 1024, {1.0f, 0.0f});
    std::vector<float> out(960, 5.0f);
    int32_t partition = 0;
    EXPECT_EQ(convolver.Accumulate(2881, storage.data(), spectra.data(), 0, partition), -999);
    EXPECT_EQ(convolver.GetLastText(), "Pell M parameter greater than max Pell M!");
    EXPECT_EQ(partition, 0);
    EXPECT_EQ(convolver.Accumulate(60, storage.data(), spectra.data(), 1, partition), -999);
    ASSERT_EQ(convolver.RenderOutput(0, out.data()), 0);
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

// Swapping a channel's filter between blocks: over the first V samples of the next block the output
// fades from the old filter's result to the new one's, then it is the new one's alone.
TEST(Convolver, FilterSwapCrossFades)
{
    ConvolutionHarness harness(960, {1.0f});
    FilterDefinition half;
    const float halfTap = 0.5f;
    ASSERT_EQ(half.Init(&harness.convolver, &halfTap, 1, 0), 0);
    const std::vector<float> ones(960, 1.0f);
    std::vector<float> out(960);
    for (int i = 0; i < 3; ++i) harness.Block(ones.data(), out.data());
    ASSERT_EQ(harness.channel.SetFilter(&half), 0);
    harness.Block(ones.data(), out.data());
    for (int32_t m = 0; m < 128; ++m) {
        const double oldPart = FadeWeight(m, 128) - std::pow(std::sin(float(m) / 128.0f * 0.5f * 3.14159265f), 2.0);
        const double newPart = FadeWeight(m, 128) - oldPart;
        ASSERT_NEAR(out[size_t(m)], oldPart + 0.5 * newPart, 2e-6) << m;
    }
    for (int32_t m = 128; m < 960; ++m) ASSERT_NEAR(out[size_t(m)], 0.5f, 2e-6) << m;
}

// A swap from three partitions to one whatever slot the ring stands at: the newest spectrum must be the
// one the short filter reads, and nothing is read outside the slot arrays.
TEST(Convolver, SwapToFewerPartitionsWrapsTheSlot)
{
    const std::vector<float> longTaps = RandomSignal(2560, 5, 0.05f);
    const std::vector<float> shortTaps = RandomSignal(60, 6, 0.3f);
    const std::vector<float> x = RandomSignal(960 * 6, 7);
    for (int before = 1; before <= 3; ++before) {
        SCOPED_TRACE(before);
        ConvolutionHarness harness(960, longTaps);
        FilterDefinition shortFilter;
        ASSERT_EQ(shortFilter.Init(&harness.convolver, shortTaps.data(), 60, 0), 0);
        std::vector<float> y(x.size());
        for (int b = 0; b < before; ++b) harness.Block(x.data() + b * 960, y.data() + b * 960);
        ASSERT_EQ(harness.channel.SetFilter(&shortFilter), 0);
        for (int b = before; b < 6; ++b) harness.Block(x.data() + b * 960, y.data() + b * 960);
        const std::vector<double> ref = DirectConvolution(x, shortTaps);
        for (size_t t = size_t(before) * 960 + 128; t < y.size(); ++t)
            ASSERT_NEAR(y[t], ref[t - 128] * FadeWeight(int32_t(t % 960), 128), 1e-5) << t;
    }
}

}  // namespace
