#pragma once
// Sent to the room server periodically while the room is joined.

#include "protocol/room_packet.h"

namespace Packet {

class RoomPing : public RoomPlayerPacket {
public:
    static constexpr uint8_t kType = 0x92;

    RoomPing() : RoomPlayerPacket(kType) {}
    explicit RoomPing(std::string bytes) : RoomPlayerPacket(std::move(bytes)) { Decode(); }

    std::string Summary() const override;
};

}  // namespace Packet
