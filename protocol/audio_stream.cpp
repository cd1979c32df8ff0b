/*
 * Reads and writes the streams of audio messages. A header byte packs the channel, the reset
 * toggle and whether a second payload follows, and one or two payloads come after it. Each reading
 * constructor applies the header before ReadPayloads, because the header decides whether a second
 * payload is read. The positional variant puts a one-byte direction code between header and
 * payloads.
 */
#include "protocol/audio_stream.h"

#include "protocol/direction_code.h"
#include "protocol/packet_fields.h"

namespace Packet {

namespace {
constexpr uint8_t kChannelBits = 0x3F;
constexpr uint8_t kResetToggleBit = 0x40;
constexpr uint8_t kSecondPayloadBit = 0x80;
}  // namespace

AudioStream::AudioStream(Packet& message) {
    const bool hasSecond = ApplyHeader(Fields(message).ReadU8());
    ReadPayloads(message, hasSecond);
}

// The first payload shares the source's arrays through CopyFrom, and the second payload, when
// present, gets its own new object filled the same way.
AudioStream::AudioStream(const AudioStream& other) : channel(other.channel), reset_toggle(other.reset_toggle) {
    payload.CopyFrom(other.payload);
    if (other.second_payload) {
        second_payload = std::make_unique<AudioPayload>();
        second_payload->CopyFrom(*other.second_payload);
    }
}

// Example: channel 5 with the reset toggle and a second payload gives 0x05 | 0x40 | 0x80 = 0xC5.
uint8_t AudioStream::HeaderByte() const {
    // A channel above 63 would spill into the flag bits.
    return static_cast<uint8_t>((channel & kChannelBits) | (reset_toggle ? kResetToggleBit : 0) |
                                (second_payload ? kSecondPayloadBit : 0));
}

bool AudioStream::ApplyHeader(uint8_t header) {
    channel = header & kChannelBits;
    reset_toggle = (header & kResetToggleBit) != 0;
    return (header & kSecondPayloadBit) != 0;
}

void AudioStream::WritePayloads(Packet& message) {
    AudioPayload::Write(message, payload, false);
    if (second_payload) AudioPayload::Write(message, *second_payload, false);
}

void AudioStream::ReadPayloads(Packet& message, bool has_second) {
    AudioPayload::Read(message, payload, false);
    if (has_second) {
        // A fresh object replaces any second payload the stream held before.
        second_payload = std::make_unique<AudioPayload>();
        AudioPayload::Read(message, *second_payload, false);
    }
}

AudioStreamPos::AudioStreamPos(Packet& message) {
    Fields fields(message);
    const bool hasSecond = ApplyHeader(fields.ReadU8());
    // The code becomes degrees again, and 0xFF gives 361.
    ChanAng = DirectionAngle(fields.ReadU8());
    ReadPayloads(message, hasSecond);
}

}  // namespace Packet
