// Real speech through every mode: a sample spoken by espeak-ng and resampled to 16 kHz by sox when the test
// runs, encoded and decoded frame by frame with the transform inside. The segmental SNR of each mode goes to
// the test log; each mode must reach its floor, and no mode may score below the one before it.
#include "codec/codec_manager.h"
#include "codec/tollhaven_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/codec/spoken_sample.h"

namespace {

constexpr int kDelay = 320;  // one hop of the filterbank pair
constexpr int kSegment = 320;

const char* kText =
    "The quick brown fox jumps over the lazy dog. Voice chat sends every word in frames of sixty "
    "milliseconds; each one must sound clear, whatever the speaker says.";

const std::vector<float>& Speech() {
    static const std::vector<float> speech = codectest::SpokenSample(kText);
    return speech;
}

// Mean over 20 ms segments of the SNR in dB, each kept within -10 to 35 dB; segments more than 40 dB
// below the loudest one are left out as silence.
double SegmentalSnr(const std::vector<float>& in, const std::vector<float>& out) {
    std::vector<std::pair<double, double>> segments;
    double loudest = 0.0;
    for (size_t start = 0; start + kSegment + kDelay <= out.size(); start += kSegment) {
        double signal = 0.0, error = 0.0;
        for (int i = 0; i < kSegment; ++i) {
            const double x = in[start + i];
            const double d = x - out[start + i + kDelay];
            signal += x * x;
            error += d * d;
        }
        segments.emplace_back(signal, error);
        loudest = std::max(loudest, signal);
    }
    double sum = 0.0;
    int count = 0;
    for (const auto& [signal, error] : segments) {
        if (signal < loudest * 1e-4) continue;
        sum += std::clamp(10.0 * std::log10(signal / (error + 1e-20)), -10.0, 35.0);
        ++count;
    }
    return count ? sum / count : 0.0;
}

struct ModeResult {
    double snr;
    int largestFrame;
};

ModeResult RunMode(int mode, const std::vector<float>& speech) {
    TollhavenEncoder encoder(16000, 3);
    TollhavenDecoder decoder(16000, 3);
    std::vector<float> out(speech.size());
    std::vector<uint8_t> bytes(1024);
    int largest = 0;
    for (size_t f = 0; f < speech.size(); f += 960) {
        std::vector<float> frame(speech.begin() + f, speech.begin() + f + 960);
        const int n = TollhavenCodec::EncodeFrameMdct(encoder, frame.data(), mode, 1024, bytes.data());
        EXPECT_GT(n, 0);
        if (n <= 0) return {0.0, 0};
        largest = std::max(largest, n);
        EXPECT_EQ(TollhavenCodec::DecodeFrameMdct(n, mode, decoder, bytes.data(), out.data() + f), n);
    }
    return {SegmentalSnr(speech, out), largest};
}

TEST(SpeechRoundTrip, EveryModeReachesItsFloorAndHigherModesScoreNoLower) {
    const auto& speech = Speech();
    ASSERT_GT(speech.size(), 16000u * 3) << "espeak-ng and sox make the sample";
    // Floors in dB, a margin below what the modes reach on this sample.
    const double floors[16] = {0, 4.5, 6.0, 7.5, 8.5, 10.0, 11.0, 12.0, 13.0, 13.5, 14.0, 14.5, 15.0, 16.5, 17.0, 17.5};
    double previous = -100.0;
    for (int mode = 1; mode <= 15; ++mode) {
        const ModeResult result = RunMode(mode, speech);
        const int budget = tollhaven::FrameBudget(mode);
        std::printf("mode %2d: %4d bits a frame (%5.1f kbit/s), largest frame %3d bytes, segmental SNR %6.2f dB\n",
                    mode, budget, budget / 60.0, result.largestFrame, result.snr);
        RecordProperty("segmental_snr_mode_" + std::to_string(mode), std::to_string(result.snr));
        EXPECT_LE(result.largestFrame * 8, budget + 7);
        EXPECT_GE(result.snr, floors[mode]) << "mode " << mode;
        EXPECT_GE(result.snr, previous) << "mode " << mode << " scores below mode " << mode - 1;
        previous = result.snr;
    }
}

TEST(SpeechRoundTrip, RegisteredCodecsThroughTheInterface) {
    const auto& speech = Speech();
    ASSERT_GT(speech.size(), 16000u * 3);
    for (CodecId id : {CodecId{20}, CodecId{21}}) {
        std::unique_ptr<Codec> codec(CodecManager::Instance()->CreateCodec(id));
        ASSERT_NE(codec, nullptr);
        std::vector<float> out(speech.size());
        std::vector<uint8_t> bytes(3840);
        size_t total = 0;
        for (size_t f = 0; f < speech.size(); f += 960) {
            std::vector<float> frame(speech.begin() + f, speech.begin() + f + 960);
            uint32_t byteCount = 3840;
            const uint32_t n = codec->Encode(frame.data(), 960, bytes.data(), byteCount);
            ASSERT_EQ(codec->Decode(bytes.data(), n, out.data() + f, 960), n);
            total += n;
        }
        const double snr = SegmentalSnr(speech, out);
        const double kbps = total * 8.0 / (speech.size() / 16000.0) / 1000.0;
        std::printf("%s: %.2f kbit/s, segmental SNR %.2f dB\n", codec->GetName().c_str(), kbps, snr);
        EXPECT_LE(kbps, id == 20 ? 8.0 : 16.0);
        EXPECT_GE(snr, id == 20 ? 6.0 : 12.0);
    }
}

}  // namespace
