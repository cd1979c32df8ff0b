#pragma once
// Positional audio from the audio server: the listener's facing as the server knows it and, for each
// stream, the direction of its voice in the room (types 0x03, 0x34 with talkers, 0x35 with dictionary
// changes). The layout is StreamAudioPacket's.

#include "protocol/stream_audio_packet.h"

namespace Packet {

class AudioPos : public StreamAudioPacket<AudioStreamPos> {
public:
    static constexpr uint8_t kType = 0x03;
    static constexpr uint8_t kTypeWithTalkers = 0x34;
    static constexpr uint8_t kTypeWithDictChanges = 0x35;

    AudioPos() : StreamAudioPacket(kKind) {}
    explicit AudioPos(std::string bytes, bool length_prefixed = false)
        : StreamAudioPacket(kKind, std::move(bytes), length_prefixed) {
        Decode();
    }

    uint16_t CliAng = 0;  // degrees, 0 to 359, or 361 for no direction

protected:
    void WriteListenerDirection() override;
    void ReadListenerDirection() override;
    std::string ListenerText() const override;
    std::string StreamLine(const AudioStreamPos& stream) const override;

private:
    static constexpr Kind kKind = {kType, kTypeWithTalkers, kTypeWithDictChanges, "AUDIOPOS",
                                   "Packet::AudioPos::Encode"};
};

}  // namespace Packet

// The direction of a stream relative to the listener, as a unit vector: x to the listener's right, y ahead.
// The angle is ChanAng minus CliAng in degrees, scaled by 3.14 (the single-precision value, not pi) / 180 in
// extended precision and rounded to single precision; out_x = -sin, out_y = cos. An angle of 361 (no
// direction) counts as 0, as the engine counts a listener without direction. Either output may be null.
void RelativeDirection(const Packet::AudioPos& packet, const Packet::AudioStreamPos& stream, float* out_x,
                       float* out_y);
