#pragma once
// Sent to the room server when the game leaves the room.

#include "protocol/room_packet.h"

namespace Packet {

class RoomLeave : public RoomPlayerPacket {
public:
    static constexpr uint8_t kType = 0x88;

    RoomLeave() : RoomPlayerPacket(kType) {}
    explicit RoomLeave(std::string bytes) : RoomPlayerPacket(std::move(bytes)) { Decode(); }

    std::string Summary() const override;
};

}  // namespace Packet
