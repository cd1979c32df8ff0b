#pragma once
// Mono audio from the audio server: the streams carry no direction (types 0x05, 0x36 with talkers, 0x37
// with dictionary changes). The layout is StreamAudioPacket's, without direction codes.

#include "protocol/stream_audio_packet.h"

namespace Packet {

class AudioMono : public StreamAudioPacket<AudioStream> {
public:
    static constexpr uint8_t kType = 0x05;
    static constexpr uint8_t kTypeWithTalkers = 0x36;
    static constexpr uint8_t kTypeWithDictChanges = 0x37;

    AudioMono() : StreamAudioPacket(kKind) {}
    explicit AudioMono(std::string bytes, bool length_prefixed = false)
        : StreamAudioPacket(kKind, std::move(bytes), length_prefixed) {
        Decode();
    }

protected:
    std::string StreamLine(const AudioStream& stream) const override;

private:
    static constexpr Kind kKind = {kType, kTypeWithTalkers, kTypeWithDictChanges, "AUDIOMONO",
                                   "Packet::AudioMono::Encode"};
};

}  // namespace Packet
