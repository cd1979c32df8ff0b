/*
 * These tests check InterleaveChannels and DeinterleaveChannels. They convert between planar
 * order, where each channel's frames come one after another, and interleaved order, where frames
 * alternate channel by channel. A count that is not a positive multiple of the channel count, a
 * non-positive channel count, or a null buffer is refused.
 */
#include "audio/processing/channel_interleave.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ChannelInterleave, PlanarToInterleavedAndBack) {
    const float planar[] = {10, 11, 12, 20, 21, 22};  // a0 a1 a2 b0 b1 b2
    float interleaved[6] = {};
    ASSERT_TRUE(InterleaveChannels(6, planar, interleaved, 2));
    EXPECT_EQ(std::vector<float>(interleaved, interleaved + 6), (std::vector<float>{10, 20, 11, 21, 12, 22}));

    // Three channels of four frames, round trip.
    std::vector<float> source(12), mixed(12), back(12);
    for (int i = 0; i < 12; ++i) source[i] = float(i);
    ASSERT_TRUE(InterleaveChannels(12, source.data(), mixed.data(), 3));
    // 12 samples over 3 channels is 4 frames per channel, so channel 1 starts at source[4].
    EXPECT_EQ(mixed[1], 4.0f);  // frame 0 of channel 1
    EXPECT_EQ(mixed[5], 9.0f);  // frame 1 of channel 2
    ASSERT_TRUE(DeinterleaveChannels(12, mixed.data(), back.data(), 3));
    EXPECT_EQ(back, source);
}

TEST(ChannelInterleave, RefusesCountsThatDoNotFit) {
    std::vector<float> a(8, 1.0f), b(8, 0.0f);
    struct Case {
        int32_t count, channels;
    } cases[] = {{7, 2}, {0, 2}, {-2, 2}, {6, 0}, {6, -3}};
    for (const Case& c : cases) {
        EXPECT_FALSE(InterleaveChannels(c.count, a.data(), b.data(), c.channels)) << c.count << "/" << c.channels;
        EXPECT_FALSE(DeinterleaveChannels(c.count, a.data(), b.data(), c.channels)) << c.count << "/" << c.channels;
    }
    // None of the refused calls wrote anything into the output.
    EXPECT_EQ(b, std::vector<float>(8, 0.0f));
    EXPECT_FALSE(InterleaveChannels(2, nullptr, b.data(), 1));
    EXPECT_FALSE(DeinterleaveChannels(2, a.data(), nullptr, 1));
}

}  // namespace
