// The receive channels' decoders and the concealment of lost packets.
#include "engine/channel_decoders.h"

#include "codec/codec_manager.h"
#include "foundation/logger.h"
#include "protocol/audio_payload.h"
#include "protocol/codec.h"
#include "protocol/packet_exception.h"

ChannelDecoders::ChannelDecoders(const AudioConfig& config, CodecManager* codecs, Logger* logger)
    : config_(config), codecs_(codecs), logger_(logger) {}

ChannelDecoders::~ChannelDecoders() { DestroyAll(); }

void ChannelDecoders::Reset() {
    // Decoders of channels 3 and up are destroyed; those below are kept with their memories, and
    // only the flags and directions restart.
    DestroyBeyond(kMaxChannels);
    decoders_.resize(kMaxChannels, nullptr);
    lastStreamFlags_.assign(kMaxChannels, false);
    states_.assign(kMaxChannels, ChannelState{});
}

void ChannelDecoders::DestroyAll() {
    silentFrames_.clear();
    DestroyBeyond(0);
}

void ChannelDecoders::DestroyBeyond(size_t keep) {
    while (decoders_.size() > keep) {
        // Empty slots hold null and are only popped.
        if (decoders_.back()) codecs_->DestroyCodec(decoders_.back());
        decoders_.pop_back();
    }
}

std::shared_ptr<std::vector<float>> ChannelDecoders::Decode(uint8_t channel, AudioPayload& payload,
                                                            AudioPayload* second, bool flag, uint32_t& count) {
    constexpr const char* kTag = "WendEngine::extract_audio";
    // A channel past the slots, for instance any channel after DestroyAll, gives null and leaves
    // count as it was.
    if (channel >= decoders_.size()) return nullptr;
    Codec*& decoder = decoders_[channel];
    try {
        // A missing decoder, another codec id or another rate makes a new decoder; the new one is
        // set to the configured transmit rate, not to the payload's.
        if (!decoder || decoder->GetId() != payload.codec_id || decoder->GetRate() != payload.sample_rate) {
            if (decoder) codecs_->DestroyCodec(decoder);
            decoder = codecs_->CreateCodec(payload.codec_id);
            // The slot is null here and the old decoder already gone, so the next call tries
            // again.
            if (!decoder) return nullptr;
            decoder->SetRate(config_.transmit_rate);
        }
        // A turned flag clears the memories once: flags false, true, true clear only on the second
        // call.
        if (flag != lastStreamFlags_[channel]) {
            lastStreamFlags_[channel] = flag;
            decoder->ClearMemories();
        }
        // The second payload runs through the same decoder before the main one, so the decoder's
        // state has advanced over it first.
        if (second) {
            second->codec = decoder;
            second->EnsureDecoded();
            count = second->sample_count;
        }
        payload.codec = decoder;
        payload.EnsureDecoded();
        // The payload's own array: the lane's slot takes a copy, so nothing is allocated here.
        return payload.GetSamples(count, false);
    } catch (const CodecFail& e) {
        if (logger_) logger_->Critical(kTag, "Codec Exception: %s: %s", e.category.c_str(), e.message.c_str());
    } catch (const Packet::Exception& e) {
        if (logger_) logger_->Critical(kTag, "Exception: %s: %s", e.what.c_str(), e.detail.c_str());
    } catch (...) {
        Codec* broken = decoder;
        decoder = nullptr;
        // A failure while destroying the broken decoder is swallowed, so the log line and the null
        // result still follow.
        try {
            if (broken) codecs_->DestroyCodec(broken);
        } catch (...) {
        }
        if (logger_) logger_->Critical(kTag, "Unknown Exception, recreating codec");
    }
    return nullptr;
}

std::shared_ptr<std::vector<float>> ChannelDecoders::Conceal(uint8_t channel, uint8_t codecId, uint32_t& count) {
    if (channel >= decoders_.size()) return nullptr;
    // The silent frame is encoded with the channel's own codec, so that its decoder carries on.
    const Codec* decoder = decoders_[channel];
    const AudioPayload* silent = SilentFrame(decoder ? decoder->GetId() : codecId);
    if (!silent) return nullptr;
    // Decode points the payload at the decoder and decodes it, so a copy is used and the cached
    // frame stays encoded and detached.
    std::unique_ptr<AudioPayload> copy = silent->Clone();
    // Passing the channel's last flag keeps Decode from clearing the memories that concealment is
    // meant to carry on.
    return Decode(channel, *copy, nullptr, lastStreamFlags_[channel], count);
}

const AudioPayload* ChannelDecoders::SilentFrame(uint8_t codecId) {
    auto cached = silentFrames_.find(codecId);
    if (cached != silentFrames_.end()) return cached->second.get();
    Codec* codec = codecs_->CreateCodec(codecId);
    if (!codec) {
        if (logger_) logger_->Error("WendEngine::zeroingac", "Cannot create codec %u", codecId);
        return nullptr;
    }
    auto payload = std::make_unique<AudioPayload>();
    const uint32_t count = config_.output_format.samples_per_packet;
    try {
        // A frame of samples_per_packet zeros, encoded at the transmit rate with unit gain; its
        // samples and codec are then dropped, so only the encoded form is cached.
        payload->SetSamples(std::make_shared<std::vector<float>>(count, 0.0f), count, true);
        payload->codec = codec;
        payload->codec_id = codecId;
        payload->sample_rate = config_.transmit_rate;
        payload->ApplyGain(1.0f);
        payload->EnsureEncoded();
        payload->ReleaseSamples();
        payload->codec = nullptr;
    } catch (...) {
        payload.reset();
    }
    // The temporary codec goes on success and failure alike; a failure caches nothing, so the next
    // call tries again.
    codecs_->DestroyCodec(codec);
    if (!payload) {
        if (logger_) logger_->Error("WendEngine::zeroingac", "Cannot create codec %u", codecId);
        return nullptr;
    }
    return silentFrames_.emplace(codecId, std::move(payload)).first->second.get();
}

void ChannelDecoders::ClearMemories() {
    for (Codec* decoder : decoders_) {
        if (decoder) decoder->ClearMemories();
    }
}

void ChannelDecoders::ClearMemories(uint32_t channel) {
    if (Codec* decoder = Decoder(channel)) decoder->ClearMemories();
}

void ChannelDecoders::Forget(uint32_t channel) {
    ClearMemories(channel);
    if (channel < states_.size()) states_[channel] = {};
}
