// The receive path's cost per 30 ms tick: talkers' encoded frames decoded by their channel decoders and
// mixed by the output lane's render host into the lane's device.
#include "codec/codec_manager.h"
#include "engine/wend_engine.h"
#include "foundation/logger.h"
#include "protocol/audio_payload.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// The benchmark sets up a lane the way the device manager does.
class WendEngineProbe {
public:
    static void AddLane(WendEngine& e, uint32_t id) {
        OutputLaneEntry entry;
        entry.render_host = std::make_unique<RenderHost>();
        entry.render_host->SetOutputMode(0);
        entry.channels = static_cast<uint32_t>(entry.render_host->GetChannelCount());
        e.outputLanes_[id] = std::move(entry);
        e.defaultOutputLane_ = id;
    }
    static std::shared_ptr<std::vector<float>> Decode(WendEngine& e, uint8_t channel, AudioPayload& payload,
                                                      uint32_t& count) {
        return e.extract_audio(channel, payload, nullptr, false, count);
    }
};

namespace {

class NullLanes : public LaneControl {
public:
    EngineResult StartPlay(uint32_t) override { return 0; }
    void StopPlay(uint32_t) override {}
    EngineResult ReleaseOutputLane(uint32_t, WendEngine*) override { return 0; }
    void PlayOutput(uint32_t, const float* samples, uint32_t count) override {
        benchmark::DoNotOptimize(samples);
        benchmark::DoNotOptimize(count);
    }
    uint32_t ResetBuffers(uint32_t) override { return 0; }
    EngineResult StartCapture(uint32_t, WendEngine*) override { return 0; }
    EngineResult StopCapture(uint32_t, WendEngine*) override { return 0; }
    EngineResult ReleaseInputLane(uint32_t, WendEngine*) override { return 0; }
};

// Eight talkers: each iteration decodes eight encoded frames, one per talker, and renders them as one
// output block of a headphone lane.
void BM_ReceiveTick8Talkers(benchmark::State& state) {
    constexpr int kTalkers = 8;
    auto logger = std::make_shared<Logger>(CRITICAL, nullptr, false, nullptr, nullptr, true);
    NullLanes lanes;
    auto engine = WendEngine::Create(1, logger, &lanes);
    engine->Configure(nullptr);
    WendEngineProbe::AddLane(*engine, 1);
    CodecManager* codecs = CodecManager::Instance();
    std::vector<std::unique_ptr<AudioPayload>> encoded;
    for (int t = 0; t < kTalkers; ++t) {
        Codec* codec = codecs->CreateCodec(21);
        auto payload = std::make_unique<AudioPayload>();
        auto samples = std::make_shared<std::vector<float>>(960);
        for (int i = 0; i < 960; ++i) (*samples)[i] = 0.3f * std::sin(0.05f * static_cast<float>((t + 1) * i));
        payload->SetSamples(samples, 960, true);
        payload->sample_rate = 16000;
        payload->codec = codec;
        payload->EnsureEncoded();
        payload->ReleaseSamples();
        payload->codec = nullptr;
        codecs->DestroyCodec(codec);
        encoded.push_back(std::move(payload));
    }
    // Each talker keeps a decoder of its own, as the channels do.
    std::vector<Codec*> decoders;
    for (int t = 0; t < kTalkers; ++t) decoders.push_back(codecs->CreateCodec(21));
    std::vector<std::shared_ptr<std::vector<float>>> decoded(kTalkers);
    std::vector<StreamBlock> blocks(kTalkers);
    for (auto _ : state) {
        for (int t = 0; t < kTalkers; ++t) {
            std::unique_ptr<AudioPayload> copy = encoded[static_cast<size_t>(t)]->Clone();
            copy->codec = decoders[static_cast<size_t>(t)];
            uint32_t count = 0;
            decoded[static_cast<size_t>(t)] = copy->GetSamples(count, true);
            const float angle = 0.8f * static_cast<float>(t);
            blocks[static_cast<size_t>(t)] = {std::sin(angle), std::cos(angle), count,
                                              decoded[static_cast<size_t>(t)]->data(), static_cast<uint32_t>(t), 1};
        }
        engine->PlayOutput(blocks);
    }
    for (Codec* c : decoders) codecs->DestroyCodec(c);
}
BENCHMARK(BM_ReceiveTick8Talkers)->Unit(benchmark::kMicrosecond);

}  // namespace
