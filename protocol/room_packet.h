#pragma once
// The base of the room protocol's messages (room managers and room servers): protocol version 5, always
// scrambled, always unprefixed on the wire. A message class writes and reads its fields in order; the
// framing and the version checks are here. Its constructor from received bytes calls Decode, so a datagram
// that does not decode yields no object.

#include "protocol/packet.h"

#include <cstdint>
#include <string>

namespace Packet {

class RoomPacket : public Packet {
public:
    static constexpr uint8_t kVersion = 5;

    const std::string& Encode(bool length_prefixed) override;
    void Decode() override;
    std::string Detail() const override { return {}; }

protected:
    explicit RoomPacket(uint8_t type) : Packet(type, kVersion, true) {}
    explicit RoomPacket(std::string bytes) : Packet(std::move(bytes), false, true) {}

    virtual void WriteFields() = 0;
    virtual void ReadFields() = 0;
};

// The fields of the leave and the ping, which differ only in their type and text.
class RoomPlayerPacket : public RoomPacket {
public:
    uint64_t game_player_id = 0;
    uint32_t wend_room_id = 0;

protected:
    using RoomPacket::RoomPacket;
    void WriteFields() override;
    void ReadFields() override;
};

}  // namespace Packet
