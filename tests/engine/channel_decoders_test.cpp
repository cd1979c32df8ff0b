// The receive channels' decoders on their own: decoder choice per channel, the stream flag, and the
// concealment block of a lost packet.
#include "engine/channel_decoders.h"

#include "codec/codec_manager.h"
#include "foundation/logger.h"
#include "protocol/audio_payload.h"
#include "tests/engine/encoded_frame.h"
#include "tests/foundation/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// One 960-sample tone frame as it arrives.
std::unique_ptr<AudioPayload> EncodedTone(CodecId codecId, float peak, float hz = 440.0f) {
    std::vector<float> samples(960);
    for (int i = 0; i < 960; ++i) samples[i] = peak * std::sin(2.0f * 3.14159265f * hz * i / 16000.0f);
    return zeltest::EncodedFrame(codecId, std::move(samples));
}

float PeakOf(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    return peak;
}

struct DecodersFixture {
    zeltest::LogCapture log;
    Logger logger{DEBUG, nullptr, false, &zeltest::LogCapture::Callback, &log, true};
    AudioConfig config = DefaultAudioConfig();
    ChannelDecoders decoders{config, CodecManager::Instance(), &logger};

    DecodersFixture() { decoders.Reset(); }

    std::vector<float> Decode(uint8_t channel, const AudioPayload& arrived, bool flag = false) {
        std::unique_ptr<AudioPayload> copy = arrived.Clone();
        uint32_t count = 0;
        auto samples = decoders.Decode(channel, *copy, nullptr, flag, count);
        if (!samples) return {};
        return std::vector<float>(samples->begin(), samples->begin() + std::min<size_t>(count, samples->size()));
    }
};

TEST(ChannelDecodersPart, EachChannelKeepsItsDecoderWhileItsCodecStays) {
    DecodersFixture f;
    ASSERT_EQ(f.decoders.Count(), ChannelDecoders::kMaxChannels);
    const auto tone20 = EncodedTone(20, 0.5f);
    const auto tone21 = EncodedTone(21, 0.5f);

    const std::vector<float> decoded = f.Decode(0, *tone20);
    ASSERT_EQ(decoded.size(), 960u);
    EXPECT_NEAR(PeakOf(decoded), 0.5f, 0.15f);
    Codec* first = f.decoders.Decoder(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetId(), 20);
    EXPECT_EQ(f.decoders.Decoder(1), nullptr) << "other channels make their own";

    f.Decode(0, *tone20);
    EXPECT_EQ(f.decoders.Decoder(0), first);
    f.Decode(1, *tone21);
    EXPECT_EQ(f.decoders.Decoder(0), first) << "another channel's codec changes nothing here";
    f.Decode(0, *tone21);
    ASSERT_NE(f.decoders.Decoder(0), nullptr);
    EXPECT_EQ(f.decoders.Decoder(0)->GetId(), 21) << "a new codec replaces the decoder";

    // An unknown codec or a channel beyond the last gives nothing.
    auto unknown = tone20->Clone();
    unknown->codec_id = 99;
    EXPECT_TRUE(f.Decode(2, *unknown).empty());
    EXPECT_EQ(f.decoders.Decoder(2), nullptr);
    EXPECT_TRUE(f.Decode(3, *tone20).empty());
}

// The decoder carries the overlap of one frame into the start of the next; the decoder's noise fill makes
// no two decodes equal, so the tail of a loud frame is looked for in the start of a quiet one.
TEST(ChannelDecodersPart, ATurnOfTheStreamFlagDropsTheOverlap) {
    const auto loud = EncodedTone(21, 0.8f, 300.0f);
    const auto quiet = EncodedTone(21, 0.001f, 300.0f);
    auto startPeak = [&](bool firstFlag, bool secondFlag) {
        DecodersFixture f;
        f.Decode(0, *loud, firstFlag);
        const std::vector<float> next = f.Decode(0, *quiet, secondFlag);
        EXPECT_EQ(next.size(), 960u);
        return PeakOf(std::vector<float>(next.begin(), next.begin() + std::min<size_t>(next.size(), 120)));
    };
    const float carried = startPeak(false, false);
    const float steady = startPeak(true, true);
    const float turnedOn = startPeak(false, true);
    const float turnedOff = startPeak(true, false);
    EXPECT_GT(carried, 0.05f);
    EXPECT_GT(steady, 0.05f) << "a flag that stays set clears nothing";
    EXPECT_LT(turnedOn, carried / 10);
    EXPECT_LT(turnedOff, carried / 10);
}

TEST(ChannelDecodersPart, ConcealmentRunsTheChannelsOwnDecoderOverSilence) {
    DecodersFixture f;
    const auto loud = EncodedTone(20, 0.8f);
    f.Decode(0, *loud);
    Codec* decoder = f.decoders.Decoder(0);
    uint32_t count = 0;
    // The capture codec (21) is only the fallback: the channel's decoder (20) conceals.
    auto block = f.decoders.Conceal(0, 21, count);
    ASSERT_TRUE(block);
    EXPECT_EQ(count, 960u);
    EXPECT_EQ(f.decoders.Decoder(0), decoder);
    // The tail of the loud frame fades out of the concealed block; a second one is near silence.
    const float first = PeakOf(std::vector<float>(block->begin(), block->begin() + count));
    block = f.decoders.Conceal(0, 21, count);
    ASSERT_TRUE(block);
    const float second = PeakOf(std::vector<float>(block->begin(), block->begin() + count));
    EXPECT_LT(second, first);
    EXPECT_LT(second, 0.01f);

    // A channel without a decoder conceals with the fallback codec, which an unknown id cannot give.
    ASSERT_TRUE(f.decoders.Conceal(1, 21, count));
    EXPECT_EQ(f.decoders.Decoder(1)->GetId(), 21);
    EXPECT_FALSE(f.decoders.Conceal(2, 99, count));
    EXPECT_EQ(f.log.Count("Cannot create codec 99"), 1u);
    EXPECT_FALSE(f.decoders.Conceal(3, 21, count));
}

TEST(ChannelDecodersPart, ForgetResetAndDestroy) {
    DecodersFixture f;
    f.decoders.SetState(1, {0.5f, 0.5f, 4});
    f.Decode(1, *EncodedTone(21, 0.3f));
    f.decoders.Forget(1);
    EXPECT_EQ(f.decoders.State(1).lane, 0u);
    EXPECT_EQ(f.decoders.State(1).x, 0.0f);
    EXPECT_NE(f.decoders.Decoder(1), nullptr) << "the decoder stays for the channel's next stream";

    f.decoders.SetState(2, {1.0f, 0.0f, 7});
    f.decoders.Reset();
    EXPECT_EQ(f.decoders.Count(), ChannelDecoders::kMaxChannels);
    EXPECT_EQ(f.decoders.State(2).lane, 0u);
    EXPECT_NE(f.decoders.Decoder(1), nullptr) << "a reset keeps the decoders of the channels that stay";
    f.decoders.DestroyAll();
    EXPECT_EQ(f.decoders.Count(), 0u);
    EXPECT_EQ(f.decoders.Decoder(1), nullptr);
}

}  // namespace
