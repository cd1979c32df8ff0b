#pragma once
// The room manager's answer to a room request: the room server that hosts the room.

#include "foundation/ipv4_address.h"
#include "protocol/room_guid.h"
#include "protocol/room_packet.h"

namespace Packet {

class RoomInfo : public RoomPacket {
public:
    static constexpr uint8_t kType = 0x82;

    RoomInfo() : RoomPacket(kType) {}
    // The GUID starts fresh and the address 0.0.0.0 before decoding.
    explicit RoomInfo(std::string bytes) : RoomPacket(std::move(bytes)) { Decode(); }

    std::string Summary() const override;

    RoomGuid room_guid;
    IPv4Address room_server_ip;
    uint16_t room_server_port = 0;
    int32_t error = 0;  // 0 success, 1 room server not available

protected:
    void WriteFields() override;
    void ReadFields() override;
};

}  // namespace Packet
