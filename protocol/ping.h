#pragma once
// Round-trip probes that client and audio server both send: a ping carries the sender's millisecond clock,
// its reply the same value back. The ping is never scrambled, the reply always.
//
//   [05][0x19 or 0x1A][timestamp, 32 bits]([seed] for the reply)

#include "protocol/audio_server_packet.h"

namespace Packet {

class TimestampPacket : public AudioServerPacket {
public:
    uint32_t timestamp = 0;

protected:
    using AudioServerPacket::AudioServerPacket;
    void WriteFields() override { WriteU32(timestamp); }
    void ReadFields() override { timestamp = ReadU32(); }
};

class Ping : public TimestampPacket {
public:
    static constexpr uint8_t kType = 0x19;

    Ping() : TimestampPacket(kType, false) {}
    explicit Ping(std::string bytes, bool length_prefixed = false)
        : TimestampPacket(std::move(bytes), length_prefixed, false) {
        Decode();
    }

    std::string Summary() const override { return "PING Timestamp " + std::to_string(timestamp); }
};

class PingReply : public TimestampPacket {
public:
    static constexpr uint8_t kType = 0x1A;

    PingReply() : TimestampPacket(kType, true) {}
    explicit PingReply(std::string bytes, bool length_prefixed = false)
        : TimestampPacket(std::move(bytes), length_prefixed, true) {
        Decode();
    }

    std::string Summary() const override { return "PINGREPLY Timestamp " + std::to_string(timestamp); }
};

}  // namespace Packet
