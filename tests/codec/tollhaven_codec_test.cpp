// The transform codec behind the Codec interface: its failures and their texts, rate, memories, reset,
// frame sizes of TCS8 and TCS16, and both variants.
#include "codec/codec_manager.h"
#include "codec/tcs_codecs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/codec/coefficient_frames.h"
#include "tests/codec/voiced_signal.h"

namespace {

// Encodes count samples with capacity offered as the byte count and returns the CodecFail message,
// or an empty string when nothing is thrown. A frame of the right length, 960, that still fails
// must leave byteCount at 0; a wrong length must leave it at capacity. The samples are taken by
// value, so the caller's vector is never touched.
std::string EncodeFailure(Codec& codec, std::vector<float> samples, uint32_t count, uint32_t capacity) {
    std::vector<uint8_t> out(4096);
    uint32_t byteCount = capacity;
    try {
        codec.Encode(samples.data(), count, out.data(), byteCount);
    } catch (const CodecFail& fail) {
        EXPECT_EQ(fail.category, "Codec Failure");
        EXPECT_EQ(byteCount, count == 960 ? 0u : capacity);
        return fail.message;
    }
    return "";
}

// Decodes length bytes into room for capacity floats and returns the CodecFail message, or an
// empty string when the call succeeds; the category is checked on every failure.
std::string DecodeFailure(Codec& codec, const std::vector<uint8_t>& data, uint32_t length, uint32_t capacity) {
    std::vector<float> out(4096);
    try {
        codec.Decode(data.data(), length, out.data(), capacity);
    } catch (const CodecFail& fail) {
        EXPECT_EQ(fail.category, "Codec Failure");
        return fail.message;
    }
    return "";
}

// Takes 960 samples from the pointer, so the caller needs that many readable. It expects the
// returned count to equal the byte count reported back, then trims the buffer to the frame.
std::vector<uint8_t> EncodeOne(Codec& codec, const float* samples) {
    std::vector<float> frame(samples, samples + 960);
    std::vector<uint8_t> out(3840);
    uint32_t byteCount = 3840;
    const uint32_t n = codec.Encode(frame.data(), 960, out.data(), byteCount);
    EXPECT_EQ(n, byteCount);
    out.resize(n);
    return out;
}

TEST(TollhavenCodec, FailuresCarryTheirTexts) {
    std::unique_ptr<Codec> codec(TCS8::Create(1));
    const std::vector<float> samples(2000, 0.1f);
    // Both a short and a long input name the expected 960 and the count actually given.
    EXPECT_EQ(EncodeFailure(*codec, samples, 959, 3840),
              "Codec tollhaven - encoding - invalid data len: expected 960 received 959");
    EXPECT_EQ(EncodeFailure(*codec, samples, 1920, 3840),
              "Codec tollhaven - encoding - invalid data len: expected 960 received 1920");
    // The output cannot take the frame: an error, and no bytes reported.
    EXPECT_EQ(EncodeFailure(*codec, samples, 960, 3), "Codec tollhaven - encoding failed");
    // 200 bytes of one repeated value serve as data the decoder cannot read.
    const std::vector<uint8_t> data(200, 0x5A);
    // With room for only 959 floats the output check fails first, whether the data is empty or 10
    // bytes long.
    EXPECT_EQ(DecodeFailure(*codec, data, 0, 959), "Codec tollhaven - decoding - not enough output space");
    EXPECT_EQ(DecodeFailure(*codec, data, 10, 959), "Codec tollhaven - decoding - not enough output space");
    // Once the output has room for 960, empty data is refused as too short, while 61 bytes reach
    // the decoder and fail there.
    EXPECT_EQ(DecodeFailure(*codec, data, 0, 960), "Codec tollhaven - decoding - data corrupt - not long enough");
    EXPECT_EQ(DecodeFailure(*codec, data, 61, 960), "Codec tollhaven - decoding failed");
}

TEST(TollhavenCodec, FramesOfTcs8AndTcs16FitTheirModes) {
    const auto x = codectest::VoicedSignal(20, 1);
    std::unique_ptr<Codec> eight(CodecManager::Instance()->CreateCodec(20));
    std::unique_ptr<Codec> sixteen(CodecManager::Instance()->CreateCodec(21));
    size_t total8 = 0, total16 = 0;
    for (int f = 0; f < 20; ++f) {
        const auto a = EncodeOne(*eight, &x[f * 960]);
        const auto b = EncodeOne(*sixteen, &x[f * 960]);
        // At 60 ms a frame, 8 kbit/s allows 8000 × 0.06 / 8 = 60 bytes and 16 kbit/s allows 120.
        ASSERT_LE(a.size(), 60u);
        ASSERT_LE(b.size(), 120u);
        total8 += a.size();
        total16 += b.size();
        // Each decodes its own frames; TCS16 also takes TCS8's, TCS8 refuses TCS16's wider ones.
        std::vector<float> out(960);
        EXPECT_EQ(eight->Decode(a.data(), a.size(), out.data(), 960), a.size());
        EXPECT_EQ(sixteen->Decode(b.data(), b.size(), out.data(), 960), b.size());
        EXPECT_EQ(sixteen->Decode(a.data(), a.size(), out.data(), 960), a.size());
        // Only TCS16 frames wider than 60 bytes are offered to TCS8; narrower ones are not checked
        // either way.
        if (b.size() > 60) {
            EXPECT_EQ(DecodeFailure(*eight, b, b.size(), 960), "Codec tollhaven - decoding failed");
        }
    }
    // A budget that speech fills: both codecs use most of it.
    EXPECT_GT(total8, 20u * 50);
    // 20 frames × 100 bytes = 2000, so TCS16 must average more than 100 of its 120 bytes.
    EXPECT_GT(total16, 20u * 100);
}

TEST(TollhavenCodec, RateStaysAt16000) {
    std::unique_ptr<Codec> codec(TCS16::Create(1));
    // Any requested rate is answered with 16000, and encoding still works afterwards.
    EXPECT_EQ(codec->SetRate(48000), 16000u);
    EXPECT_EQ(codec->GetRate(), 16000u);
    EXPECT_EQ(codec->SetRate(16000), 16000u);
    const auto x = codectest::VoicedSignal(1, 2);
    EXPECT_FALSE(EncodeOne(*codec, x.data()).empty());
}

TEST(TollhavenCodec, ResetAndClearedMemoriesStartLikeAFreshCodec) {
    const auto x = codectest::VoicedSignal(6, 3);
    std::unique_ptr<Codec> fresh(TCS16::Create(1));
    std::unique_ptr<Codec> used(TCS16::Create(1));
    used->ClearMemories();  // nothing made yet: nothing happens
    std::vector<std::vector<uint8_t>> reference;
    // The reference comes from a fresh codec on frames 0 to 2. The used codec first encodes frames
    // 3 to 5, then after Reset must reproduce the reference byte for byte.
    for (int f = 0; f < 3; ++f) reference.push_back(EncodeOne(*fresh, &x[f * 960]));
    for (int f = 3; f < 6; ++f) EncodeOne(*used, &x[f * 960]);
    used->Reset();
    for (int f = 0; f < 3; ++f) EXPECT_EQ(EncodeOne(*used, &x[f * 960]), reference[f]) << f;
    // Only the filterbank's memory carries over, so clearing it equals starting afresh.
    EncodeOne(*used, &x[4 * 960]);
    // This is cleared right after frame 4 is encoded, and frame 0 must then match the fresh
    // codec's first frame.
    used->ClearMemories();
    EXPECT_EQ(EncodeOne(*used, &x[0]), reference[0]);

    // Decoder: a refused frame gives the previous frame's decaying tail in its first sub-block and silence
    // after it; once the memories are cleared, silence throughout.
    std::vector<float> out(960);
    // A good frame is decoded first, so the refused one that follows has a previous frame's tail
    // to play out.
    ASSERT_EQ(used->Decode(reference[1].data(), reference[1].size(), out.data(), 960), reference[1].size());
    std::vector<uint8_t> bad = reference[1];
    // One extra byte makes an otherwise valid frame refused.
    bad.push_back(0);
    const auto refused = [&](std::vector<float>& into) {
        // The buffer is filled with 1.0 first, so any sample the decoder leaves unwritten would
        // break the zero checks.
        std::fill(into.begin(), into.end(), 1.0f);
        try {
            used->Decode(bad.data(), bad.size(), into.data(), 960);
        } catch (const CodecFail& fail) {
            return fail.message;
        }
        return std::string();
    };
    EXPECT_EQ(refused(out), "Codec tollhaven - decoding failed");
    double tail = 0;
    // Summing magnitudes only shows that the first 320 samples are not all zero; samples 320 to
    // 959 must be exactly zero.
    for (int i = 0; i < 320; ++i) tail += std::abs(out[i]);
    EXPECT_GT(tail, 0.0);
    for (int i = 320; i < 960; ++i) ASSERT_EQ(out[i], 0.0f);
    ASSERT_EQ(used->Decode(reference[2].data(), reference[2].size(), out.data(), 960), reference[2].size());
    // After clearing, the same refused frame must give zeros in all 960 samples.
    used->ClearMemories();
    EXPECT_EQ(refused(out), "Codec tollhaven - decoding failed");
    for (float v : out) ASSERT_EQ(v, 0.0f);
    // The decoder goes on with the next good frame.
    EXPECT_EQ(used->Decode(reference[2].data(), reference[2].size(), out.data(), 960), reference[2].size());
}

TEST(TollhavenCodec, CoefficientVariantCodesWhatItIsGiven) {
    std::mt19937 random(6);
    const auto x = codectest::SpeechLikeCoefficients(random);
    // Variant 0 takes coefficients, not samples; a copy is encoded and x is kept as the reference.
    std::unique_ptr<Codec> codec(TCS8::Create(0));
    auto copy = x;
    std::vector<uint8_t> out(3840);
    uint32_t byteCount = 3840;
    const uint32_t n = codec->Encode(copy.data(), 960, out.data(), byteCount);
    TollhavenEncoder encoder(16000, 3);
    const auto direct = codectest::EncodeCoefficients(encoder, x, 2);
    ASSERT_EQ(n, direct.size());
    // The codec's bytes must equal those of a separately built TollhavenEncoder given the same
    // coefficients.
    EXPECT_TRUE(std::equal(direct.begin(), direct.end(), out.begin()));
    std::vector<float> coefficients(960);
    EXPECT_EQ(codec->Decode(out.data(), n, coefficients.data(), 960), n);
    EXPECT_GT(codectest::SnrDb(x, coefficients, 144), 3.0);
}

}  // namespace
