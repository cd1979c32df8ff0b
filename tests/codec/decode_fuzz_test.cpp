// Untrusted frames through the decoder: random bytes, and valid frames with flipped bits, cut or
// lengthened, at every ceiling. Run under the sanitizers, this checks that no bit pattern reads or writes
// outside its arrays; the results must be a refusal with silent output or a whole frame of finite values.
#include "codec/tollhaven_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/codec/coefficient_frames.h"

namespace {

void ExpectSoundResult(int result, uint32_t length, const std::vector<float>& out) {
    if (result < 0) {
        ASSERT_EQ(result, -5);
        for (float v : out) ASSERT_EQ(v, 0.0f);
        return;
    }
    ASSERT_EQ(static_cast<uint32_t>(result), length);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

TEST(DecodeFuzz, RandomBytesAtEveryCeiling) {
    std::mt19937 random(21);
    TollhavenDecoder decoder(16000, 3);
    std::vector<float> out(960);
    std::vector<uint8_t> data(1100);
    const int modes[] = {-1, 1, 2, 7, 15};
    int accepted = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const uint32_t length = trial % 100 == 0 ? 1 + random() % 1100 : 1 + random() % 130;
        for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(random());
        // Frames of mostly zero bits reach deeper into the spectrum codes.
        if (trial % 3 == 0)
            for (uint32_t i = 0; i < length; ++i) data[i] &= static_cast<uint8_t>(random());
        const int mode = modes[trial % 5];
        const int result = TollhavenCodec::DecodeFrame(out.data(), decoder, mode, length, data.data());
        ExpectSoundResult(result, length, out);
        accepted += result > 0;
    }
    RecordProperty("accepted", accepted);
}

TEST(DecodeFuzz, DamagedValidFrames) {
    std::mt19937 random(22);
    TollhavenEncoder encoder(16000, 3);
    TollhavenDecoder decoder(16000, 3);
    std::vector<float> out(960);
    const int modes[] = {1, 2, 7, 12, 15};
    int accepted = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const int mode = modes[trial % 5];
        auto frame = codectest::EncodeCoefficients(encoder, codectest::SpeechLikeCoefficients(random), mode);
        ASSERT_FALSE(frame.empty());
        const int flips = 1 + random() % 4;
        for (int f = 0; f < flips; ++f) frame[random() % frame.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        uint32_t length = static_cast<uint32_t>(frame.size());
        switch (trial % 4) {
        case 1: length -= 1; break;
        case 2: frame.push_back(static_cast<uint8_t>(random())); length += 1; break;
        default: break;
        }
        const int ceiling = trial % 7 == 0 ? -1 : mode;
        const int result = TollhavenCodec::DecodeFrame(out.data(), decoder, ceiling, length, frame.data());
        ExpectSoundResult(result, length, out);
        accepted += result > 0;
    }
    EXPECT_GT(accepted, 0);
    RecordProperty("accepted", accepted);
}

}  // namespace
