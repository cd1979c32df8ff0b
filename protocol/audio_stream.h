#pragma once
// One stream of a positional or mono audio message: the frame for one output channel of the listener's
// engine, with an optional extra frame that goes through the channel's decoder first, and a reset toggle.
//
// Header byte: bits 0-5 channel, 0x40 reset_toggle, 0x80 a second payload follows the first.
//
// Copying a stream gives the copy payloads made with AudioPayload::CopyFrom: they share the source's arrays
// and keep them alive, so the copy stays valid when the source goes first.

#include "protocol/audio_payload.h"
#include "protocol/packet.h"

#include <cstdint>
#include <memory>

namespace Packet {

class AudioStream {
public:
    AudioStream() = default;
    // Reads one stream, header and payloads, at the message's cursor (payloads without peaks).
    explicit AudioStream(Packet& message);
    AudioStream(const AudioStream& other);
    AudioStream(AudioStream&&) noexcept = default;
    AudioStream& operator=(AudioStream&&) noexcept = default;
    AudioStream& operator=(const AudioStream&) = delete;
    virtual ~AudioStream() = default;

    uint8_t HeaderByte() const;
    // Takes channel and reset_toggle from a header byte; true when a second payload follows.
    bool ApplyHeader(uint8_t header);
    // payload, then second_payload when present; without peaks.
    void WritePayloads(Packet& message);
    // payload, then a new second_payload when the header announced one.
    void ReadPayloads(Packet& message, bool has_second);

    uint8_t channel = 0;  // 0 to 63
    std::unique_ptr<AudioPayload> second_payload;
    AudioPayload payload;
    bool reset_toggle = false;
};

class AudioStreamPos : public AudioStream {
public:
    AudioStreamPos() = default;
    // Reads one stream: header, direction code, payloads.
    explicit AudioStreamPos(Packet& message);
    AudioStreamPos(const AudioStreamPos&) = default;
    AudioStreamPos(AudioStreamPos&&) noexcept = default;
    AudioStreamPos& operator=(AudioStreamPos&&) noexcept = default;
    AudioStreamPos& operator=(const AudioStreamPos&) = delete;

    uint16_t ChanAng = 0;  // degrees, 0 to 359, or 361 for no direction
};

}  // namespace Packet
