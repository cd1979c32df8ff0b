#pragma once
// A frame as a talker's packet carries it: the samples encoded by a fresh encoder of the codec, bytes only.

#include "codec/codec_manager.h"
#include "protocol/audio_payload.h"
#include "protocol/codec.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace zeltest {

inline std::unique_ptr<AudioPayload> EncodedFrame(CodecId codecId, std::vector<float> samples) {
    CodecManager* codecs = CodecManager::Instance();
    Codec* codec = codecs->CreateCodec(codecId);
    auto payload = std::make_unique<AudioPayload>();
    const auto count = static_cast<uint32_t>(samples.size());
    payload->SetSamples(std::make_shared<std::vector<float>>(std::move(samples)), count, true);
    payload->sample_rate = 16000;
    payload->codec = codec;
    payload->EnsureEncoded();
    payload->ReleaseSamples();
    payload->codec = nullptr;
    codecs->DestroyCodec(codec);
    return payload;
}

}  // namespace zeltest
