/*
 * Exercises a limiter that works in place on planar blocks: for n samples per channel, channel c
 * occupies samples c·n to c·n + n − 1. Its gain is shared across channels and a soft knee runs up
 * to a ceiling. The fixture configures two channels with the same five shaping values used
 * throughout the file. Each test then checks one rule of Process, SoftClip, Configure or Reset
 * against values worked out from those settings, reading the gain, level and knee getters.
 */
#include "render/limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/render/convolution_harness.h"

namespace {

constexpr int kB = 960;

struct LimiterTest : ::testing::Test {
    Limiter limiter;
    // The second value caps the samples per channel that Process accepts; 2·kB leaves room for the
    // kB used here.
    void SetUp() override { ASSERT_TRUE(limiter.Configure(2, 2 * kB, 1.0f, 0.71f, 1.0f, 0.3f, 0.02f)); }
};

TEST_F(LimiterTest, SilenceAndQuietInputPassUnchanged)
{
    std::vector<float> data(2 * kB, 0.0f);
    // All-zero input stays exactly zero and the gain stays exactly 1.
    ASSERT_TRUE(limiter.Process(data.data(), kB));
    EXPECT_EQ(data, std::vector<float>(2 * kB, 0.0f));
    EXPECT_EQ(limiter.GetLastGain(), 1.0f);
    // Amplitude 0.001 lies far below 0.7, the highest input the knee test shows passing unchanged,
    // so the 1e-8 tolerance demands a gain of 1.
    std::vector<float> quiet = rendertest::RandomSignal(2 * kB, 1, 0.001f), copy = quiet;
    ASSERT_TRUE(limiter.Process(quiet.data(), kB));
    for (size_t k = 0; k < quiet.size(); ++k) EXPECT_NEAR(quiet[k], copy[k], 1e-8);
}

// A steady full-scale sine in one channel of two settles to 1 / sqrt(1 + 0.5 / 0.71^2), applied to both.
TEST_F(LimiterTest, SteadySineSettlesToTheTargetGain)
{
    std::vector<float> data(2 * kB);
    long n = 0;
    // The sine is 1000 Hz at a 16000 rate, which is 16 samples a period, so each 960-sample block
    // holds 60 whole periods. n carries the phase on across the ten blocks.
    for (int block = 0; block < 10; ++block) {
        for (int k = 0; k < kB; ++k, ++n) {
            data[size_t(k)] = std::sin(2.0f * 3.14159265f * 1000.0f * float(n) / 16000.0f);
            // Channel 1 is rewritten every block because Process scaled the previous contents in
            // place.
            data[size_t(kB + k)] = 0.1f;
        }
        ASSERT_TRUE(limiter.Process(data.data(), kB));
    }
    // 1 + 0.5/0.5041 ≈ 1.992, so the gain settles near 0.7085 and channel 1 leaves near 0.0709.
    const double expected = 1.0 / std::sqrt(1.0 + 0.5 / (0.71 * 0.71));
    EXPECT_NEAR(limiter.GetLastGain(), expected, 0.005);
    for (int k = 0; k < kB; ++k) EXPECT_NEAR(data[size_t(kB + k)], 0.1 * expected, 0.0006);
    // Levels are the smoothed root mean square, (a/b)^2 weighted, times the last gain.
    EXPECT_NEAR(limiter.GetChannelLevel(1), 0.1 / 0.71 * limiter.GetLastGain(), 1e-3);
}

// A lone sample of 1.5: the smoother has no time to react, the knee takes it to the ceiling.
TEST_F(LimiterTest, LoneSpikeIsClippedToTheCeiling)
{
    for (float spike : {1.5f, -1.5f}) {
        std::vector<float> data(2 * kB, 0.0f);
        data[100] = spike;
        ASSERT_TRUE(limiter.Process(data.data(), kB));
        EXPECT_EQ(data[100], spike > 0 ? 1.0f : -1.0f);
        // Reset so the negative spike meets the same fresh state as the positive one.
        limiter.Reset();
    }
}

TEST(Limiter, SoftKneeValues)
{
    Limiter limiter;
    ASSERT_TRUE(limiter.Configure(1, 8, 1.0f, 0.71f, 1.0f, 0.3f, 0.02f));
    struct Case {
        float in, out;
    };
    // The expected outputs fit x − (x − 0.7)²/1.2 across a knee from 0.7 to 1.3, mirrored for
    // negative input. For example 1.0 gives 1.0 − 0.09/1.2 = 0.925, and 1.3 gives exactly the
    // ceiling, which larger inputs keep.
    for (const Case& c : {Case{0.7f, 0.7f}, Case{0.5f, 0.5f}, Case{1.0f, 0.925f}, Case{1.2f, 0.99167f}, Case{1.3f, 1.0f}, Case{7.0f, 1.0f}})
        for (float sign : {1.0f, -1.0f}) {
            float v = sign * c.in;
            limiter.SoftClip(&v, 1);
            EXPECT_NEAR(v, sign * c.out, 1e-5) << c.in;
        }
}

TEST(Limiter, ConfigureAndProcessChecks)
{
    Limiter limiter;
    std::vector<float> data(4, 0.5f);
    // Process before any Configure is refused.
    EXPECT_FALSE(limiter.Process(data.data(), 2));
    // A sixth value of 0 collapses the knee onto the ceiling, so 2.0 and −3.0 are hard clipped to
    // ±1.
    ASSERT_TRUE(limiter.Configure(2, 2, 1.0f, 0.71f, 1.0f, 0.0f, 0.02f));
    EXPECT_EQ(limiter.GetKneeStart(), 1.0f);
    EXPECT_EQ(limiter.GetKneeEnd(), 1.0f);
    data = {2.0f, -3.0f, 0.5f, 1.0f};
    ASSERT_TRUE(limiter.Process(data.data(), 2));
    EXPECT_EQ(data[0], 1.0f);
    EXPECT_EQ(data[1], -1.0f);

    // Refused arguments keep the earlier configuration, as the knee start and channel count read
    // below show; the allocation failure in the next test clears it instead.
    EXPECT_FALSE(limiter.Configure(2, 2, 1.0f, 0.71f, 1.0f, 1.2f, 0.02f));
    EXPECT_FALSE(limiter.Configure(0, 2, 1.0f, 0.71f, 1.0f, 0.3f, 0.02f));
    EXPECT_FALSE(limiter.Configure(2, 0, 1.0f, 0.71f, 1.0f, 0.3f, 0.02f));
    EXPECT_EQ(limiter.GetKneeStart(), 1.0f);
    EXPECT_EQ(limiter.GetChannelCount(), 2);

    data = {0.1f, 0.2f, 0.3f, 0.4f};
    const std::vector<float> before = data;
    // With room for 2 samples per channel, 3 is refused, and so is 0. Neither call touches data,
    // and channel indices 2 and −1 read a level of 0.
    EXPECT_FALSE(limiter.Process(data.data(), 3));
    EXPECT_FALSE(limiter.Process(data.data(), 0));
    EXPECT_EQ(data, before);
    EXPECT_EQ(limiter.GetChannelLevel(2), 0.0f);
    EXPECT_EQ(limiter.GetChannelLevel(-1), 0.0f);
}

// When the arrays cannot be had, the limiter is left unconfigured rather than half built.
TEST(Limiter, FailedAllocationLeavesNoChannels)
{
    Limiter limiter;
    ASSERT_TRUE(limiter.Configure(2, 16, 1.0f, 0.71f, 1.0f, 0.3f, 0.02f));
    // 1 << 30 samples per channel over two channels is expected to fail allocation, dropping the
    // channel count to 0.
    EXPECT_FALSE(limiter.Configure(2, 1 << 30, 1.0f, 0.71f, 1.0f, 0.3f, 0.02f));
    EXPECT_EQ(limiter.GetChannelCount(), 0);
    std::vector<float> data(32, 0.5f);
    // With no channels left, Process refuses and data keeps its values.
    EXPECT_FALSE(limiter.Process(data.data(), 16));
    EXPECT_EQ(data, std::vector<float>(32, 0.5f));
}

// Non-finite samples are silenced: the block stays finite, and the next blocks are exactly what they
// would have been after silence in their place.
TEST_F(LimiterTest, NonFiniteInputNeverReachesTheOutput)
{
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        // clean is freshly configured and the fixture limiter is Reset, so both start alike and
        // differ only in the bad sample versus a zero.
        Limiter clean;
        ASSERT_TRUE(clean.Configure(2, 2 * kB, 1.0f, 0.71f, 1.0f, 0.3f, 0.02f));
        limiter.Reset();
        std::vector<float> block = rendertest::RandomSignal(2 * kB, 3), zeroed = block;
        block[500] = bad;
        zeroed[500] = 0.0f;
        ASSERT_TRUE(limiter.Process(block.data(), kB));
        ASSERT_TRUE(clean.Process(zeroed.data(), kB));
        for (float v : block) ASSERT_TRUE(std::isfinite(v));
        // Exact equality here and on the following block shows that the non-finite sample left
        // nothing behind in the limiter's state.
        EXPECT_EQ(block, zeroed);
        std::vector<float> next = rendertest::RandomSignal(2 * kB, 4), expected = next;
        ASSERT_TRUE(limiter.Process(next.data(), kB));
        ASSERT_TRUE(clean.Process(expected.data(), kB));
        EXPECT_EQ(next, expected);
    }
}

// Seven channels of full-scale and louder noise: nothing leaves above the ceiling.
TEST(Limiter, FullScaleBurstStaysUnderTheCeiling)
{
    Limiter limiter;
    ASSERT_TRUE(limiter.Configure(7, 7 * kB, 1.0f, 0.71f, 1.0f, 0.3f, 0.02f));
    for (int block = 0; block < 5; ++block) {
        // The first block stays within full scale and later ones reach 3, so by the end the gain
        // must have dropped below 0.5.
        std::vector<float> data = rendertest::RandomSignal(7 * kB, unsigned(20 + block), block == 0 ? 1.0f : 3.0f);
        ASSERT_TRUE(limiter.Process(data.data(), kB));
        for (float v : data) ASSERT_LE(std::fabs(v), 1.0f);
    }
    EXPECT_LT(limiter.GetLastGain(), 0.5f);
}

}  // namespace
