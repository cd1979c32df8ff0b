#pragma once
// The receive channels' decoders: one decoder per channel, kept while the channel's codec stays; the last
// direction and lane of each channel; and the concealment of a lost packet, which runs a channel's own
// decoder over an encoded silent frame so that its state and overlap carry on.
//
// Guarded by the engine's main lock (see wend_engine.h).

#include "engine/audio_config.h"
#include "engine/engine_records.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class AudioPayload;
class Codec;
class CodecManager;
class Logger;

class ChannelDecoders {
public:
    static constexpr uint32_t kMaxChannels = 3;

    ChannelDecoders(const AudioConfig& config, CodecManager* codecs, Logger* logger);
    ~ChannelDecoders();
    ChannelDecoders(const ChannelDecoders&) = delete;
    ChannelDecoders& operator=(const ChannelDecoders&) = delete;

    // Sizes the channels to kMaxChannels: surplus decoders go (from the last), new slots are empty, every
    // stream flag and direction starts afresh.
    void Reset();
    // Destroys every decoder, last first, and the cached silent frames.
    void DestroyAll();
    size_t Count() const { return decoders_.size(); }

    // The decoded samples of one stream, by the channel's decoder: made or replaced when the payload's codec
    // or rate differs, its memories cleared when the stream flag turns. A second payload is decoded first,
    // for its effect on the decoder only. The payload's own array, or null when nothing could be decoded.
    std::shared_ptr<std::vector<float>> Decode(uint8_t channel, AudioPayload& payload, AudioPayload* second,
                                               bool flag, uint32_t& count);
    // The concealment block of a channel: the silent frame of the channel's codec (codecId when it has no
    // decoder yet) decoded by its decoder. Null when no silent frame or no samples could be made.
    std::shared_ptr<std::vector<float>> Conceal(uint8_t channel, uint8_t codecId, uint32_t& count);

    // Clears the memories of every decoder, or of one channel's.
    void ClearMemories();
    void ClearMemories(uint32_t channel);
    // A channel that got nothing in a packet: its memories are cleared and its direction forgotten.
    void Forget(uint32_t channel);

    Codec* Decoder(uint32_t channel) const { return channel < decoders_.size() ? decoders_[channel] : nullptr; }
    ChannelState State(uint32_t channel) const { return states_.at(channel); }
    void SetState(uint32_t channel, const ChannelState& state) { states_.at(channel) = state; }

private:
    // Destroys the decoders of the channels from `keep` on, last first.
    void DestroyBeyond(size_t keep);
    // The encoded silent frame of a codec, made once per codec id; null when it cannot be made.
    const AudioPayload* SilentFrame(uint8_t codecId);

    const AudioConfig& config_;
    CodecManager* codecs_;
    Logger* logger_;
    std::vector<Codec*> decoders_;  // owned, through the codec manager
    std::vector<bool> lastStreamFlags_;
    std::vector<ChannelState> states_;
    std::map<uint8_t, std::unique_ptr<AudioPayload>> silentFrames_;  // by codec id
};
