// The receive path's cost per 30 ms tick: talkers' encoded frames decoded by their channel decoders and
// mixed by the output lane's render host into the lane's device. Beside the real codec and headphone
// rendering, the same tick with an identity codec and a one-channel lane shows what the engine's own
// handling costs.
#include "codec/codec_manager.h"
#include "engine/wend_engine.h"
#include "foundation/logger.h"
#include "protocol/audio_payload.h"
#include "tests/engine/encoded_frame.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A default output lane with its render host, as the engine sets one up, without a device behind it.
void AddRenderedLane(WendEngine& e, uint32_t id, OutputMode mode) {
    OutputLaneEntry entry;
    entry.render_host = std::make_unique<RenderHost>();
    entry.render_host->SetOutputMode(mode);
    entry.channels = static_cast<uint32_t>(entry.render_host->GetChannelCount());
    ScopedLock main(e.MainLock());
    e.Lanes().AddOutput(id, std::move(entry));
    e.Lanes().SetDefaultOutput(id);
}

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

// Samples carried as their own bytes: no transform, no quantisation.
class IdentityCodec : public Codec {
public:
    static constexpr CodecId kId = 250;
    IdentityCodec() : Codec(1) {}
    CodecId GetId() const override { return kId; }
    std::string GetName() const override { return "IDENTITY"; }
    uint32_t Encode(float* samples, uint32_t count, uint8_t* out, uint32_t& byteCount) override {
        byteCount = std::min<uint32_t>(byteCount, count * 4);
        std::memcpy(out, samples, byteCount);
        return byteCount;
    }
    uint32_t Decode(const uint8_t* data, uint32_t length, float* out, uint32_t capacity) override {
        const uint32_t bytes = std::min<uint32_t>(length, capacity * 4);
        std::memcpy(out, data, bytes);
        return bytes;
    }
    void Reset() override {}
    void ClearMemories() override {}
    uint32_t SetRate(uint32_t) override { return rate_; }
};

void RegisterIdentityCodec() {
    CodecInfo info;
    info.id = IdentityCodec::kId;
    info.name = "IDENTITY";
    info.rates = {16000};
    info.create = [](int32_t) -> Codec* { return new IdentityCodec(); };
    info.destroy = [](Codec* codec) { delete codec; };
    CodecManager::Instance()->Register(info);
}

// Eight talkers: each iteration decodes eight encoded frames, one per talker, and renders them as one
// output block of the lane.
void ReceiveTick8Talkers(benchmark::State& state, CodecId codecId, OutputMode mode) {
    constexpr int kTalkers = 8;
    auto logger = std::make_shared<Logger>(CRITICAL, nullptr, false, nullptr, nullptr, true);
    NullLanes lanes;
    auto engine = WendEngine::Create(1, logger, &lanes);
    engine->Configure(nullptr);
    AddRenderedLane(*engine, 1, mode);
    CodecManager* codecs = CodecManager::Instance();
    std::vector<std::unique_ptr<AudioPayload>> encoded;
    for (int t = 0; t < kTalkers; ++t) {
        std::vector<float> samples(960);
        for (int i = 0; i < 960; ++i) samples[i] = 0.3f * std::sin(0.05f * static_cast<float>((t + 1) * i));
        encoded.push_back(zeltest::EncodedFrame(codecId, std::move(samples)));
    }
    // Each talker keeps a decoder of its own, as the channels do.
    std::vector<Codec*> decoders;
    for (int t = 0; t < kTalkers; ++t) decoders.push_back(codecs->CreateCodec(codecId));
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

// The real speech codec and headphone rendering.
void BM_ReceiveTick8Talkers(benchmark::State& state) { ReceiveTick8Talkers(state, 21, 0); }

// The identity codec and the one-channel lane, the lightest layout the render host has.
void BM_ReceiveTick8TalkersIdentity(benchmark::State& state) {
    RegisterIdentityCodec();
    ReceiveTick8Talkers(state, IdentityCodec::kId, 2);
}
BENCHMARK(BM_ReceiveTick8TalkersIdentity)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_ReceiveTick8Talkers)->Unit(benchmark::kMicrosecond);

}  // namespace
