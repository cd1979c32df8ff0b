/*
 * Tests two channel types on eight-sample blocks. GainChannel sums sources into an input buffer
 * and tracks each nonzero source id in one of 32 slots. A new source fades in, and a known one
 * glides from its old gain to its new one along Fade. Render adds the sum into an output at the
 * channel gain and empties the sum, and EndBlock frees the slots of sources not mixed since the
 * last Render. FilterChannel is checked for its refusals: −999 answers a bad argument, −1000 a
 * call in the wrong state, each with a GetLastText message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/convolver.h"
#include "render/filter_channel.h"
#include "render/gain_channel.h"

namespace {

constexpr int32_t kChannelBlock = 8;

// sin²(k/8 · π/2) runs from 0 at k = 0 to sin²(7π/16) ≈ 0.962 at k = 7, so a ramp does not reach
// its end value within the block.
float Fade(int32_t k) { return std::pow(std::sin(float(k) / float(kChannelBlock) * 0.5f * 3.14159265f), 2.0f); }

// Distinct values start, start + 1, … make any per-sample weighting error visible.
std::vector<float> Ramp(float start)
{
    std::vector<float> x(kChannelBlock);
    for (int32_t k = 0; k < kChannelBlock; ++k) x[size_t(k)] = start + float(k);
    return x;
}

struct GainChannelTest : ::testing::Test {
    GainChannel channel;
    // Output channel 0, channel gain 1.
    void SetUp() override { ASSERT_EQ(channel.Init(kChannelBlock, 0, 1.0f), 0); }
    // The block the channel has summed so far (read without clearing it).
    std::vector<float> Summed() { return {channel.GetInputBuffer(), channel.GetInputBuffer() + kChannelBlock}; }
};

TEST_F(GainChannelTest, NewSourceFadesInAndAKnownOneGlides)
{
    const std::vector<float> x = Ramp(1.0f);
    ASSERT_EQ(channel.MixInput(x.data(), 1.0f, 7), 0);
    std::vector<float> got = Summed();
    // A new source starts from gain 0, so the first summed sample is exactly 0.
    EXPECT_EQ(got[0], 0.0f);
    for (int32_t k = 0; k < kChannelBlock; ++k) EXPECT_FLOAT_EQ(got[size_t(k)], x[size_t(k)] * Fade(k));

    std::vector<float> out(kChannelBlock, 0.0f);
    ASSERT_EQ(channel.Render(out.data()), 0);
    // Render has emptied the summed block.
    EXPECT_EQ(Summed(), std::vector<float>(kChannelBlock, 0.0f));
    ASSERT_EQ(channel.MixInput(x.data(), 0.5f, 7), 0);
    got = Summed();
    // Known source 7 glides from 1 toward 0.5: 1·(1 − Fade) + 0.5·Fade = 1 − 0.5·Fade(k), about
    // 0.519 at k = 7.
    for (int32_t k = 0; k < kChannelBlock; ++k) EXPECT_FLOAT_EQ(got[size_t(k)], (1.0f - 0.5f * Fade(k)) * x[size_t(k)]);
}

TEST_F(GainChannelTest, SourceZeroIsPlainAndUntracked)
{
    const std::vector<float> x = Ramp(2.0f);
    ASSERT_EQ(channel.MixInput(x.data(), 0.25f, 0), 0);
    const std::vector<float> got = Summed();
    // Exact equality: id 0 gets its gain directly, with no ramp.
    for (int32_t k = 0; k < kChannelBlock; ++k) EXPECT_EQ(got[size_t(k)], 0.25f * x[size_t(k)]);
    // No slot records id 0.
    for (const auto& slot : channel.GetSources()) EXPECT_EQ(slot.sourceId, 0u);
}

TEST_F(GainChannelTest, ThirtyThirdSourceIsPlainAndAbsentSourcesAreForgotten)
{
    const std::vector<float> x(kChannelBlock, 1.0f);
    // Ids 1 to 32 take every slot, each fading in.
    for (uint32_t id = 1; id <= 32; ++id) ASSERT_EQ(channel.MixInput(x.data(), 1.0f, id), 0);
    std::vector<float> before = Summed();
    ASSERT_EQ(channel.MixInput(x.data(), 2.0f, 33), 0);
    std::vector<float> after = Summed();
    // The 33rd finds no free slot, is added at its full gain of 2 from the first sample, and is
    // not recorded.
    for (int32_t k = 0; k < kChannelBlock; ++k) EXPECT_FLOAT_EQ(after[size_t(k)] - before[size_t(k)], 2.0f);
    for (const auto& slot : channel.GetSources()) EXPECT_NE(slot.sourceId, 33u);

    // Next block only source 5 comes back: every other slot is free afterwards.
    std::vector<float> out(kChannelBlock, 0.0f);
    ASSERT_EQ(channel.Render(out.data()), 0);
    ASSERT_EQ(channel.MixInput(x.data(), 1.0f, 5), 0);
    // Known source at an unchanged gain: no ramp.
    EXPECT_EQ(Summed(), std::vector<float>(kChannelBlock, 1.0f));
    // EndBlock frees the slots of sources not mixed since the Render above, leaving only source 5.
    ASSERT_EQ(channel.EndBlock(), 0);
    int tracked = 0;
    for (const auto& slot : channel.GetSources()) tracked += slot.sourceId != 0;
    EXPECT_EQ(tracked, 1);

    // Source 5 misses a block; when it returns it fades in from 0 again.
    ASSERT_EQ(channel.Reset(), 0);
    // Here EndBlock follows Render with no mix in between, so source 5 counts as absent and loses
    // its slot; its next mix is treated as new.
    ASSERT_EQ(channel.MixInput(x.data(), 1.0f, 5), 0);
    ASSERT_EQ(channel.Render(out.data()), 0);
    ASSERT_EQ(channel.EndBlock(), 0);
    ASSERT_EQ(channel.MixInput(x.data(), 1.0f, 5), 0);
    const std::vector<float> back = Summed();
    for (int32_t k = 0; k < kChannelBlock; ++k) EXPECT_FLOAT_EQ(back[size_t(k)], Fade(k));
}

TEST_F(GainChannelTest, RenderAddsAtTheChannelGain)
{
    GainChannel doubled;
    // Output channel 3, channel gain 2.
    ASSERT_EQ(doubled.Init(kChannelBlock, 3, 2.0f), 0);
    EXPECT_EQ(doubled.GetOutputChannel(), 3);
    const std::vector<float> x = Ramp(1.0f);
    ASSERT_EQ(doubled.MixInput(x.data(), 1.0f, 0), 0);
    std::vector<float> out(kChannelBlock, 1.0f);
    ASSERT_EQ(doubled.Render(out.data()), 0);
    // out started at 1, so Render adds into it rather than overwriting.
    for (int32_t k = 0; k < kChannelBlock; ++k) EXPECT_EQ(out[size_t(k)], 1.0f + 2.0f * x[size_t(k)]);
}

TEST(GainChannel, InitErrors)
{
    struct Case {
        int32_t B, out;
        float gain;
        const char* text;
    };
    // A NaN gain fails the same check as a negative one.
    for (const Case& c : {Case{kChannelBlock, 0, -0.5f, "Channel gain must be greater than or equal to zero!"},
                          Case{kChannelBlock, -1, 1.0f, "Output channel must be greater than or equal to zero!"},
                          Case{0, 0, 1.0f, "Block size must be greater than zero!"},
                          Case{kChannelBlock, 0, NAN, "Channel gain must be greater than or equal to zero!"}}) {
        GainChannel channel;
        EXPECT_EQ(channel.Init(c.B, c.out, c.gain), -999);
        EXPECT_EQ(channel.GetLastText(), c.text);
        EXPECT_FALSE(channel.IsInitialised());
        std::vector<float> out(kChannelBlock, 0.0f);
        // After a refused Init, Render and Reset both answer −1000.
        EXPECT_EQ(channel.Render(out.data()), -1000);
        EXPECT_EQ(channel.GetLastText(), "Can't render as channel is not initialised!");
        EXPECT_EQ(channel.Reset(), -1000);
        EXPECT_EQ(channel.GetLastText(), "Attempt to reset an uninitialised channel!");
    }
    GainChannel channel;
    ASSERT_EQ(channel.Init(kChannelBlock, 0, 1.0f), 0);
    // A second Init is a state error. Release allows Init again, where a gain of 0 is accepted.
    EXPECT_EQ(channel.Init(kChannelBlock, 0, 1.0f), -1000);
    EXPECT_EQ(channel.GetLastText(), "Attempt to initialise a channel that is already initialised");
    EXPECT_EQ(channel.Release(), 0);
    EXPECT_EQ(channel.Init(kChannelBlock, 1, 0.0f), 0);
}

TEST(FilterChannel, InitAndFilterErrors)
{
    FilterChannel channel;
    EXPECT_EQ(channel.Init(nullptr), -1000);
    EXPECT_EQ(channel.GetLastText(), "Convolver not initialised");
    EXPECT_EQ(channel.Render(), -1000);
    EXPECT_EQ(channel.GetLastText(), "Can't render as channel is not initialised!");
    EXPECT_EQ(channel.SetFilter(nullptr), -1000);
    EXPECT_EQ(channel.GetLastText(), "Channel not initialised, can't assign filter!");

    Convolver convolver;
    // Block size 12 matches the length of x below.
    ASSERT_EQ(convolver.Init(12, 1), 0);
    ASSERT_EQ(channel.Init(&convolver), 0);
    EXPECT_EQ(channel.Init(&convolver), -1000);
    // On an initialised channel a null definition is an argument error, −999, and leaves no filter
    // set.
    EXPECT_EQ(channel.SetFilter(nullptr), -999);
    EXPECT_EQ(channel.GetLastText(), "Attempt to use an uninitialised filter definition!");
    EXPECT_EQ(channel.GetFilter(), nullptr);
    // Without a definition Render refuses and changes nothing.
    const std::vector<float> x(12, 1.0f);
    // MixInput works without a filter and records source 4 in slot 0; Render then refuses without
    // moving the ring index.
    ASSERT_EQ(channel.MixInput(x.data(), 1.0f, 4), 0);
    EXPECT_EQ(channel.Render(), -1000);
    EXPECT_EQ(channel.GetRingIndex(), 0);
    EXPECT_EQ(channel.GetSources()[0].sourceId, 4u);
}

}  // namespace
