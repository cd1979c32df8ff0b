/*
 * Checks the Renderer base class through TwoPathRenderer. Its SetupChannels adds a gain channel
 * into output 0 and a 20-tap filter channel into output 1. Init(block) builds the convolver and
 * the subclass's channels, and a later Init rebuilds them for a new block size. Talkers are added
 * with MixInput, and each Render writes one planar block per output. The checks cover refusals
 * before a successful Init, convolution latency and fading, channel and index limits, and
 * re-initialisation.
 */
#include "render/renderer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/render/convolution_harness.h"

namespace {

using rendertest::DirectConvolution;
using rendertest::FadeWeight;
using rendertest::RandomSignal;

// 12 is not a power of two, unlike the 16 used when re-initialising, which gives the filter path
// no delay.
constexpr int32_t kRendererBlock = 12;  // L = 16, V = 8

// A gain channel into output 0 and a filter channel with a decaying 20-tap response into output 1.
class TwoPathRenderer : public Renderer {
public:
    TwoPathRenderer() : Renderer(2, -1)
    {
        // Taps are 0.8·0.85^m, with every tap where m % 3 == 1 negated. For example, m = 1 gives
        // -0.68.
        for (int m = 0; m < 20; ++m) taps[size_t(m)] = 0.8f * std::pow(0.85f, float(m)) * (m % 3 == 1 ? -1.0f : 1.0f);
    }
    int32_t SetupChannels() override
    {
        // A non-zero code from the gain channel is returned at once, without adding the filter
        // channel.
        if (const int32_t code = AddGainChannel(1.0f, 0)) return code;
        return AddFilterChannel(taps.data(), 20, 1);
    }
    std::vector<float> taps = std::vector<float>(20);
};

TEST(Renderer, UseBeforeInitIsRefusedAndTouchesNothing)
{
    TwoPathRenderer renderer;
    const std::vector<float> x(kRendererBlock, 1.0f);
    EXPECT_EQ(renderer.MixInput(x.data(), 0.0f, 0.0f, 1.0f, 0.0f, 1), -1000);
    EXPECT_EQ(renderer.GetLastText(), "Attempt to use an uninitialised renderer!");
    EXPECT_EQ(renderer.Reset(), -1000);
    EXPECT_EQ(renderer.GetLastText(), "Attempt to reset an uninitialised renderer!");
    std::vector<float> out(2 * kRendererBlock, 3.0f);
    EXPECT_EQ(renderer.Render(out.data()), -1000);
    EXPECT_EQ(renderer.GetLastText(), "Attempt to use an uninitialised renderer!");
    // The 3.0 fill is unchanged, so a refused Render writes nothing.
    EXPECT_EQ(out, std::vector<float>(2 * kRendererBlock, 3.0f));
    // A failed Init leaves it refusing the same way.
    EXPECT_EQ(renderer.Init(0), -1000);
    EXPECT_EQ(renderer.GetLastText(), "Could not initialise convolver!");
    EXPECT_EQ(renderer.Render(out.data()), -1000);
    EXPECT_EQ(out, std::vector<float>(2 * kRendererBlock, 3.0f));
}

// The gain path is plain; the filter path is the convolution, V samples later; with no talker the
// next blocks hold only the filter's tail.
TEST(Renderer, RendersPlainAndFilteredPathsThenTails)
{
    TwoPathRenderer renderer;
    ASSERT_EQ(renderer.Init(kRendererBlock), 0);
    EXPECT_EQ(renderer.GetChannelCount(), 2);
    EXPECT_EQ(renderer.GetFilterDefinitionCount(), 1);
    std::vector<float> x = RandomSignal(kRendererBlock * 6, 2);
    // The talker speaks only in the first two blocks. MixInput is called only for b < 2, so later
    // blocks hold nothing but the tail.
    std::fill(x.begin() + kRendererBlock * 2, x.end(), 0.0f);
    std::vector<float> plain(x.size()), filtered(x.size()), out(2 * kRendererBlock);
    for (int b = 0; b < 6; ++b) {
        if (b < 2) {
            ASSERT_EQ(renderer.MixInput(x.data() + b * kRendererBlock, 0.0f, 0.0f, 1.0f, 0.0f, 0), 0);
        }
        ASSERT_EQ(renderer.Render(out.data()), 0) << renderer.GetLastText();
        std::copy_n(out.begin(), kRendererBlock, plain.begin() + b * kRendererBlock);
        std::copy_n(out.begin() + kRendererBlock, kRendererBlock, filtered.begin() + b * kRendererBlock);
    }
    for (size_t t = 0; t < x.size(); ++t) EXPECT_EQ(plain[t], x[t]);
    const std::vector<double> ref = DirectConvolution(x, renderer.taps);
    // The filter output equals the direct convolution delayed by 8 samples, scaled by the fade
    // weight at the sample's position in its block. For example, t = 20 is compared with
    // ref[12]·FadeWeight(8, 8). The first 8 samples fall inside the delay.
    for (size_t t = 8; t < x.size(); ++t) EXPECT_NEAR(filtered[t], ref[t - 8] * FadeWeight(int32_t(t % kRendererBlock), 8), 1e-5) << t;
    // The tail is really there after the talker stopped, and has died away by the end.
    EXPECT_GT(std::fabs(filtered[kRendererBlock * 2 + 10]), 1e-3f);
    // The last non-zero input is sample 23. With 20 taps and 8 samples of delay, nothing reaches
    // past sample 50, so sample 71 must be exactly 0.
    EXPECT_EQ(filtered.back(), 0.0f);
}

TEST(Renderer, ChannelLimitAndIndexErrors)
{
    TwoPathRenderer renderer;
    ASSERT_EQ(renderer.Init(kRendererBlock), 0);
    const float tap = 1.0f;
    // Six pairs on top of the two initial channels give 14, which is the limit. Each
    // AddFilterChannel here also adds a definition, so with the extra AddFilterDefinition there
    // are 1 + 6 + 1 = 8.
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(renderer.AddFilterChannel(&tap, 1, 1), 0);
        ASSERT_EQ(renderer.AddGainChannel(0.5f, 0), 0);
    }
    EXPECT_EQ(renderer.GetChannelCount(), 14);
    EXPECT_EQ(renderer.AddFilterChannel(&tap, 1, 1), -1000);
    EXPECT_EQ(renderer.GetLastText(), "Attempted to add too many channels!");
    EXPECT_EQ(renderer.AddGainChannel(1.0f, 0), -1000);
    EXPECT_EQ(renderer.GetLastText(), "Attempted to add too many channels!");
    EXPECT_EQ(renderer.AddFilterDefinition(&tap, 1, 0), 0);
    EXPECT_EQ(renderer.GetFilterDefinitionCount(), 8);

    EXPECT_EQ(renderer.SetFilter(-1, 0), -999);
    EXPECT_EQ(renderer.GetLastText(), "Channel index or filter index out of range!");
    // The first argument is accepted up to 7, with 8 definitions. The second must be below
    // GetFilterChannelCount, which is 7.
    EXPECT_EQ(renderer.SetFilter(0, renderer.GetFilterChannelCount()), -999);
    EXPECT_EQ(renderer.SetFilter(8, 0), -999);
    EXPECT_EQ(renderer.SetFilter(7, 0), 0);
    EXPECT_EQ(renderer.UpdateFilterCoefficients(8, &tap), -999);
    EXPECT_EQ(renderer.GetLastText(), "Filter index out of range!");
    EXPECT_EQ(renderer.UpdateFilterCoefficients(7, nullptr), -1000);
    EXPECT_EQ(renderer.GetLastText(), "Failed to update filter coefficients!");
    // A zero-length definition is refused and the count stays at 8.
    EXPECT_EQ(renderer.AddFilterDefinition(&tap, 0, 0), -1000);
    EXPECT_EQ(renderer.GetLastText(), "Failed to initialise new filter definition!");
    EXPECT_EQ(renderer.GetFilterDefinitionCount(), 8);

    // The base gives every channel gain 1.
    const std::vector<float> x(kRendererBlock, 1.0f);
    // The azimuth, spread, room and id passed here make no difference to the gains.
    ASSERT_EQ(renderer.MixInput(x.data(), 0.3f, 0.1f, 0.2f, 0.4f, 9), 0);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(renderer.GetGains()[size_t(i)], 1.0f);
}

// A second Init with another block size rebuilds convolver, channels and definitions for it.
TEST(Renderer, InitAgainRebuildsForTheNewBlockSize)
{
    TwoPathRenderer renderer;
    ASSERT_EQ(renderer.Init(kRendererBlock), 0);
    const float tap = 1.0f;
    ASSERT_EQ(renderer.AddFilterChannel(&tap, 1, 0), 0);
    // Re-initialising drops the filter channel added above, leaving only what SetupChannels adds.
    ASSERT_EQ(renderer.Init(16), 0);
    EXPECT_EQ(renderer.GetChannelCount(), 2);
    EXPECT_EQ(renderer.GetFilterDefinitionCount(), 1);
    EXPECT_EQ(renderer.GetConvolver().GetBlockSize(), 16);
    EXPECT_EQ(renderer.GetGainChannel(0).GetBlockSize(), 16);
    EXPECT_EQ(renderer.GetFilterChannel(0).GetBlockSize(), 16);
    const std::vector<float> x = RandomSignal(16 * 3, 8);
    std::vector<float> filtered(x.size()), out(32);
    for (int b = 0; b < 3; ++b) {
        ASSERT_EQ(renderer.MixInput(x.data() + b * 16, 0.0f, 0.0f, 1.0f, 0.0f, 0), 0);
        ASSERT_EQ(renderer.Render(out.data()), 0);
        // The filter path is the second output, at offset 16.
        std::copy_n(out.begin() + 16, 16, filtered.begin() + b * 16);
    }
    // Power-of-two block: no latency.
    const std::vector<double> ref = DirectConvolution(x, renderer.taps);
    for (size_t t = 0; t < x.size(); ++t) EXPECT_NEAR(filtered[t], ref[t], 1e-5);
    EXPECT_EQ(renderer.Reset(), 0);
}

}  // namespace
