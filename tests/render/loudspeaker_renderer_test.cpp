/*
 * Checks the loudspeaker renderers for one, five and seven outputs through MultiChannelRenderer.
 * It covers the stored pan row for each whole degree and the rounding of an azimuth in radians to
 * that degree. It then checks the counts and wiring of gain channels, filter channels and filter
 * definitions after Init, the gains SetSourceParams writes, and the filter swap behind
 * SetRoomMode. It ends with one full MixInput and Render pass. Weights are compared to four
 * decimal places, and wiring by the identity of the objects the getters return.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "render/direction_weights.h"
#include "render/multi_channel_renderer.h"

namespace {

// Radians per degree.
constexpr float kDeg = 3.14159265f / 180.0f;

TEST(LoudspeakerRenderer, PanRowsFollowTheArcs)
{
    struct Row {
        int degree;
        std::vector<float> weights;
    };
    FiveChannelRenderer five;
    // Degree 180 splits equally between outputs 3 and 4 at 0.7071, while the pairs of weights at
    // 90 and at 300 each sum to 1.
    for (const Row& row : {Row{0, {0, 0, 1, 0, 0}}, Row{15, {0, 0.4387f, 0.7378f, 0, 0}}, Row{90, {0, 0.3077f, 0, 0, 0.6923f}},
                           Row{180, {0, 0, 0, 0.7071f, 0.7071f}}, Row{300, {0.7692f, 0, 0, 0.2308f, 0}}}) {
        SCOPED_TRACE(row.degree);
        for (int o = 0; o < 5; ++o) EXPECT_NEAR(five.GetPanRow(row.degree)[o], row.weights[size_t(o)], 1e-4);
    }
    SevenChannelRenderer seven;
    // 110 lies 20 degrees from output 6 (90) and 25 from output 4 (135). The expected weights are
    // 25/45 and 20/45, so the nearer loudspeaker gets the larger share.
    const std::vector<float> at110 = {0, 0, 0, 0, 0.4444f, 0, 0.5556f};
    for (int o = 0; o < 7; ++o) EXPECT_NEAR(seven.GetPanRow(110)[o], at110[size_t(o)], 1e-4);
    // Each loudspeaker's own degree puts everything on it.
    const int speakers[7][2] = {{315, 0}, {45, 1}, {0, 2}, {225, 3}, {135, 4}, {270, 5}, {90, 6}};
    for (const auto& s : speakers)
        for (int o = 0; o < 7; ++o) EXPECT_EQ(seven.GetPanRow(s[0])[o], o == s[1] ? 1.0f : 0.0f) << s[0];
}

TEST(LoudspeakerRenderer, AzimuthRoundsToADegree)
{
    struct Case {
        float azimuth;
        int degree;
    };
    // 2π + 0.01 is 0.573 degrees past a full turn, giving 1. −0.51 degrees rounds to −1 and wraps
    // to 359. 100 radians is about 5729.58 degrees, which rounds to 5730: 15 turns plus 330.
    // Non-finite azimuths give 0.
    for (const Case& c : {Case{0.4985f * kDeg, 0}, Case{0.5002f * kDeg, 1}, Case{2 * 3.14159265f + 0.01f, 1}, Case{-0.5f * kDeg, 0},
                          Case{-0.51f * kDeg, 359}, Case{-3.14159265f / 4, 315}, Case{100.0f, 330}, Case{INFINITY, 0}, Case{NAN, 0}})
        EXPECT_EQ(AzimuthDegree(c.azimuth), c.degree) << c.azimuth;
}

TEST(LoudspeakerRenderer, ChannelsNamesAndCounts)
{
    struct Case {
        std::unique_ptr<MultiChannelRenderer> renderer;
        int outputs;
        const char *name, *shortName;
    };
    Case cases[] = {{std::make_unique<OneChannelRenderer>(), 1, "One-Channel", "one"},
                    {std::make_unique<FiveChannelRenderer>(), 5, "Five-Channel", "five"},
                    {std::make_unique<SevenChannelRenderer>(), 7, "Seven-Channel", "seven"}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Init with block 960 must succeed before the counts and wiring are read.
        ASSERT_EQ(c.renderer->Init(960), 0) << c.renderer->GetLastText();
        EXPECT_EQ(c.renderer->GetName(), c.name);
        EXPECT_EQ(c.renderer->GetShortName(), c.shortName);
        EXPECT_EQ(c.renderer->GetOutputChannelCount(), c.outputs);
        EXPECT_EQ(c.renderer->GetInternalChannelCount(), c.outputs);
        EXPECT_EQ(c.renderer->GetGainChannelCount(), c.outputs);
        EXPECT_EQ(c.renderer->GetFilterChannelCount(), c.outputs);
        // Three definitions per output, one set for each room mode, as RoomModesSwapTheRoomFilters
        // shows.
        EXPECT_EQ(c.renderer->GetFilterDefinitionCount(), 3 * c.outputs);
        for (int o = 0; o < c.outputs; ++o) {
            EXPECT_EQ(c.renderer->GetGainChannel(o).GetOutputChannel(), o);
            // After Init, filter channel o points at definition o, the mode 0 set.
            EXPECT_EQ(c.renderer->GetFilterChannel(o).GetFilter(), &c.renderer->GetFilterDefinition(o));
            EXPECT_EQ(c.renderer->GetFilterDefinition(o).GetOutputChannel(), o);
        }
    }
}

// Gains: gain channels first, then room channels.
TEST(LoudspeakerRenderer, SourceParams)
{
    struct Case {
        const char* what;
        float azimuth, direct, spread, room, roomSpread, level;
        std::vector<float> gains;
    };
    // s5 spreads a gain g evenly over five outputs at unchanged power: five shares of (g·s5)² sum
    // to g².
    const float s5 = 1.0f / std::sqrt(5.0f);
    // Fields follow SetSourceParams order, and level −1 leaves the gains as given. In "level",
    // unit direct and room gains come out at 0.7071 each, total power 1. In "level capped",
    // reaching level 1 from 0.001 would need a factor of 1000, but 100 is allowed, giving 0.1.
    const Case cases[] = {
        {"front", 0, 1, 0, 0, 1, -1, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"front right", 3.14159265f / 4, 1, 0, 0, 1, -1, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"front left", -3.14159265f / 4, 1, 0, 0, 1, -1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"spread", 1.0f, 0.5f, 1, 0, 1, -1, {0.5f * s5, 0.5f * s5, 0.5f * s5, 0.5f * s5, 0.5f * s5, 0, 0, 0, 0, 0}},
        {"room evenly", 2.0f, 0, 0, 0.3f, 1, -1, {0, 0, 0, 0, 0, 0.3f * s5, 0.3f * s5, 0.3f * s5, 0.3f * s5, 0.3f * s5}},
        {"room panned", 180 * kDeg, 0, 0, 1, 0, -1, {0, 0, 0, 0, 0, 0, 0, 0, 0.7071f, 0.7071f}},
        {"level", 0, 1, 0, 1, 0, 1, {0, 0, 0.7071f, 0, 0, 0, 0, 0.7071f, 0, 0}},
        {"level of nothing", 0, 0, 0, 0, 0, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // A hundredfold gain at most.
        {"level capped", 0, 0.001f, 0, 0, 0, 1, {0, 0, 0.1f, 0, 0, 0, 0, 0, 0, 0}},
    };
    FiveChannelRenderer five;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float gains[14] = {};
        EXPECT_EQ(five.SetSourceParams(gains, c.azimuth, c.direct, c.spread, c.room, c.roomSpread, c.level), 0);
        for (size_t i = 0; i < c.gains.size(); ++i) EXPECT_NEAR(gains[i], c.gains[i], 1e-4) << i;
    }
    // The one-output renderer writes the direct and room gains unchanged, whatever the azimuth and
    // spread.
    OneChannelRenderer one;
    for (float azimuth : {0.0f, 1.0f, -2.5f})
        for (float spread : {0.0f, 0.6f, 1.0f}) {
            float gains[2] = {};
            EXPECT_EQ(one.SetSourceParams(gains, azimuth, 0.8f, spread, 0.3f, 1.0f, -1.0f), 0);
            EXPECT_FLOAT_EQ(gains[0], 0.8f);
            EXPECT_FLOAT_EQ(gains[1], 0.3f);
        }
}

TEST(LoudspeakerRenderer, RoomModesSwapTheRoomFilters)
{
    FiveChannelRenderer five;
    ASSERT_EQ(five.Init(960), 0);
    // Mode 1 points filter channel o at definition 5 + o.
    EXPECT_EQ(five.SetRoomMode(1), 0);
    for (int o = 0; o < 5; ++o) EXPECT_EQ(five.GetFilterChannel(o).GetFilter(), &five.GetFilterDefinition(5 + o));
    // Modes 3 and −1 are refused with −999 and leave mode 1 in place, as the loop below confirms.
    EXPECT_EQ(five.SetRoomMode(3), -999);
    EXPECT_EQ(five.GetLastText(), "Room mode requested out of range!");
    EXPECT_EQ(five.SetRoomMode(-1), -999);
    for (int o = 0; o < 5; ++o) EXPECT_EQ(five.GetFilterChannel(o).GetFilter(), &five.GetFilterDefinition(5 + o));
    EXPECT_EQ(five.SetRoomMode(2), 0);
    // Mode 2 uses definitions 10 + o.
    for (int o = 0; o < 5; ++o) EXPECT_EQ(five.GetFilterChannel(o).GetFilter(), &five.GetFilterDefinition(10 + o));
    // Init starts in mode 0 again.
    ASSERT_EQ(five.Init(960), 0);
    for (int o = 0; o < 5; ++o) EXPECT_EQ(five.GetFilterChannel(o).GetFilter(), &five.GetFilterDefinition(o));
}

// A talker straight ahead with no room: only the centre loudspeaker plays it, at once and unfiltered.
TEST(LoudspeakerRenderer, FrontTalkerPlaysOnTheCentre)
{
    FiveChannelRenderer five;
    ASSERT_EQ(five.Init(960), 0);
    std::vector<float> x(960), out(5 * 960);
    for (size_t k = 0; k < x.size(); ++k) x[k] = std::sin(0.05f * float(k));
    // The same source is mixed and rendered twice, and only the second block's output is checked.
    for (int block = 0; block < 2; ++block) {
        ASSERT_EQ(five.MixInput(x.data(), 0.0f, 0.0f, 1.0f, 0.0f, 3), 0);
        ASSERT_EQ(five.Render(out.data()), 0);
    }
    // out holds five planar blocks of 960; only output 2, the centre, may carry x.
    for (int o = 0; o < 5; ++o)
        for (size_t k = 0; k < 960; ++k) ASSERT_NEAR(out[size_t(o) * 960 + k], o == 2 ? x[k] : 0.0f, 1e-6) << o << " " << k;
}

}  // namespace
