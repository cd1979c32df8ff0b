/*
 * Checks the headphone and virtual-speaker renderers. Each maps a direction to an 11-entry row.
 * SetSourceParams turns azimuth, direct, spread and room into per-channel gains. Init lays out 10
 * filter channels over 4 internal channels, and a room mode selects which definitions channels 8
 * and 9 use. The rendering checks compare a front talker with the delayed, faded input, and use
 * RenderEars to measure level and time differences between the outputs for talkers at several
 * azimuths.
 */
#include "render/virtual_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/render/binaural_measure.h"
#include "tests/render/convolution_harness.h"

namespace {

constexpr float kPi = 3.14159265f;

TEST(VirtualRenderer, DirectionRowsFollowTheArcs)
{
    struct Row {
        int degree;
        std::vector<float> values;
    };
    HeadphoneRenderer headphone;
    // At 60° the weights on entries 1 and 3 sum to 1. At 135° the weights on entries 5 and 7,
    // 0.8660 and 0.5, have squares summing to 1. Entries 8 to 10 are checked as given.
    for (const Row& row : {Row{0, {0, 0, 0, 0, 0, 0, 1, 0, 0.5946f, 0.5946f, 1.0f}},
                           Row{60, {0, 0.6667f, 0, 0.3333f, 0, 0, 0, 0, 0.8722f, 0.2608f, 1.1381f}},
                           Row{135, {0, 0, 0, 0, 0, 0.8660f, 0, 0.5f, 0.8660f, 0.5f, 1.3107f}},
                           Row{180, {0, 0, 0, 0, 0, 0, 0, 1, 0.7071f, 0.7071f, 1.4142f}}}) {
        SCOPED_TRACE(row.degree);
        for (int i = 0; i < 11; ++i) EXPECT_NEAR(headphone.GetDirectionRow(row.degree)[i], row.values[size_t(i)], 1e-4) << i;
    }
    VirtualSpeakerRenderer speakers;
    const std::vector<float> at90 = {0, 0.1818f, 0, 0.8182f, 0, 0, 0, 0, 1.0f, 0, 1.2071f};
    for (int i = 0; i < 11; ++i) EXPECT_NEAR(speakers.GetDirectionRow(90)[i], at90[size_t(i)], 1e-4) << i;
    // No integer degree gives the virtual-speaker entry 7 any weight.
    for (int d = 0; d < 360; ++d) EXPECT_EQ(speakers.GetDirectionRow(d)[7], 0.0f);
}

TEST(VirtualRenderer, SourceParams)
{
    struct Case {
        const char* what;
        float azimuth, direct, spread, room;
        std::vector<float> gains;
    };
    const float r2 = 0.1f / std::sqrt(2.0f);
    // Front puts direct 1 on entry 6 and room 0.1/√2 on each of entries 8 and 9. Behind puts
    // direct 0.7 on entry 7 and a room weight of 0.1 on each. Right and left share entries 2 and
    // 3, differing only in the sign of entry 3.
    const Case cases[] = {
        {"front", 0, 1, 0, 0.1f, {0, 0, 0, 0, 0, 0, 1, 0, r2, r2}},
        {"right", kPi / 2, 1, 0, 0, {0, 0, 0.5f, -0.5f, 0, 0, 0, 0, 0, 0}},
        {"left", -kPi / 2, 1, 0, 0, {0, 0, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0}},
        {"behind", kPi, 0.7f, 0, 0.1f, {0, 0, 0, 0, 0, 0, 0, 0.7f, 0.1f, 0.1f}},
        {"spread", 1.0f, 1, 1, 0, {0.2509f, 0, 0.2509f, 0, 0.2509f, 0, 0.2509f, 0.2509f, 0, 0}},
    };
    HeadphoneRenderer headphone;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float gains[14] = {};
        // The argument order here is azimuth, direct, spread, room, unlike ProcessInput's order.
        EXPECT_EQ(headphone.SetSourceParams(gains, c.azimuth, c.direct, c.spread, c.room, 1.0f, -1.0f), 0);
        for (size_t i = 0; i < c.gains.size(); ++i) EXPECT_NEAR(gains[i], c.gains[i], 1e-4) << i;
    }
}

TEST(VirtualRenderer, ChannelsAndRoomModes)
{
    HeadphoneRenderer headphone;
    ASSERT_EQ(headphone.Init(960), 0);
    EXPECT_EQ(headphone.GetName(), "Headphone");
    EXPECT_EQ(headphone.GetShortName(), "hp");
    EXPECT_EQ(headphone.GetOutputChannelCount(), 2);
    EXPECT_EQ(headphone.GetInternalChannelCount(), 4);
    EXPECT_EQ(headphone.GetGainChannelCount(), 0);
    EXPECT_EQ(headphone.GetFilterChannelCount(), 10);
    EXPECT_EQ(headphone.GetFilterDefinitionCount(), 14);
    // Channels 8 and 9 feed internal channels 2 and 3; every other channel feeds 0 or 1.
    const int outputs[10] = {0, 1, 0, 1, 0, 1, 0, 0, 2, 3};
    for (int j = 0; j < 10; ++j) EXPECT_EQ(headphone.GetFilterChannel(j).GetFilter()->GetOutputChannel(), outputs[j]) << j;
    // Room mode 2 points channels 8 and 9 at definitions 12 and 13. The refused mode 3 leaves them
    // there.
    EXPECT_EQ(headphone.SetRoomMode(2), 0);
    EXPECT_EQ(headphone.GetFilterChannel(8).GetFilter(), &headphone.GetFilterDefinition(12));
    EXPECT_EQ(headphone.GetFilterChannel(9).GetFilter(), &headphone.GetFilterDefinition(13));
    EXPECT_EQ(headphone.SetRoomMode(3), -999);
    EXPECT_EQ(headphone.GetLastText(), "Unknown room mode requested!");
    EXPECT_EQ(headphone.GetFilterChannel(8).GetFilter(), &headphone.GetFilterDefinition(12));
    VirtualSpeakerRenderer speakers;
    EXPECT_EQ(speakers.GetName(), "Virtual Speaker");
    EXPECT_EQ(speakers.GetShortName(), "vs");
}

// Virtual speakers, talker straight ahead, no room: the unit front filter carries it unfiltered to both
// outputs, V samples late.
TEST(VirtualRenderer, FrontTalkerIsUnfilteredOnBothOutputs)
{
    VirtualSpeakerRenderer speakers;
    ASSERT_EQ(speakers.Init(960), 0);
    const std::vector<float> x = rendertest::RandomSignal(960 * 3, 11);
    std::vector<float> left(x.size()), right(x.size()), out(2 * 960);
    for (int b = 0; b < 3; ++b) {
        ASSERT_EQ(speakers.MixInput(x.data() + b * 960, 0.0f, 0.0f, 1.0f, 0.0f, 5), 0);
        ASSERT_EQ(speakers.Render(out.data()), 0);
        std::copy_n(out.begin(), 960, left.begin() + b * 960);
        std::copy_n(out.begin() + 960, 960, right.begin() + b * 960);
    }
    // The first block fades the new talker in: compare from the second block on.
    for (size_t t = 960 + 128; t < x.size(); ++t) {
        const double expected = x[t - 128] * rendertest::FadeWeight(int32_t(t % 960), 128);
        ASSERT_NEAR(left[t], expected, 1e-5) << t;
        ASSERT_NEAR(right[t], expected, 1e-5) << t;
    }
}

// Headphones: what output 0 and output 1 receive for one talker, no room.
void RenderEars(Renderer& renderer, float azimuth, std::vector<float>& left, std::vector<float>& right)
{
    const int blocks = 6;
    // The same seed and level are used on every call, so each azimuth is heard with identical
    // input.
    const std::vector<float> x = rendertest::RandomSignal(size_t(960 * blocks), 12, 0.5f);
    left.assign(x.size(), 0.0f);
    right.assign(x.size(), 0.0f);
    std::vector<float> out(2 * 960);
    for (int b = 0; b < blocks; ++b) {
        ASSERT_EQ(renderer.MixInput(x.data() + b * 960, azimuth, 0.0f, 1.0f, 0.0f, 1), 0);
        ASSERT_EQ(renderer.Render(out.data()), 0);
        std::copy_n(out.begin(), 960, left.begin() + b * 960);
        std::copy_n(out.begin() + 960, 960, right.begin() + b * 960);
    }
}

// A talker on the left is louder and earlier in the left ear, one on the right the reverse; one in front
// reaches both ears alike.
TEST(VirtualRenderer, HeadphonesPlaceTalkersLeftAndRight)
{
    HeadphoneRenderer headphone;
    ASSERT_EQ(headphone.Init(960), 0);
    std::vector<float> left, right;
    RenderEars(headphone, -kPi / 2, left, right);
    EXPECT_GT(rendertest::LevelDifferenceDb(left, right), 3.0);
    EXPECT_LT(rendertest::LevelDifferenceDb(left, right), 20.0);
    // A spherical head of 8.75 cm: about 0.66 ms, 10.5 samples at 16 kHz.
    const int lag = rendertest::BestLag(left, right, 20);
    EXPECT_GE(lag, 8);
    EXPECT_LE(lag, 13);

    // Reset clears the previous run's state between runs, so one talker's tail cannot reach the
    // next run.
    ASSERT_EQ(headphone.Reset(), 0);
    RenderEars(headphone, kPi / 2, left, right);
    EXPECT_LT(rendertest::LevelDifferenceDb(left, right), -3.0);
    // For the talker on the right, both the level difference and the lag change sign.
    EXPECT_LE(rendertest::BestLag(left, right, 20), -8);

    ASSERT_EQ(headphone.Reset(), 0);
    RenderEars(headphone, 0.0f, left, right);
    // Talkers in front and behind give bit-identical outputs.
    EXPECT_EQ(left, right);
    ASSERT_EQ(headphone.Reset(), 0);
    RenderEars(headphone, kPi, left, right);
    EXPECT_EQ(left, right);
}

}  // namespace
