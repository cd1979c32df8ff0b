#pragma once
// The player's position and orientation, sent to the room server as a plain, unreliable datagram.

#include "protocol/room_packet.h"

namespace Packet {

class RoomPosition : public RoomPacket {
public:
    static constexpr uint8_t kType = 0x85;

    RoomPosition() : RoomPacket(kType) {}
    explicit RoomPosition(std::string bytes) : RoomPacket(std::move(bytes)) { Decode(); }

    std::string Summary() const override;

    uint64_t game_player_id = 0;
    uint32_t wend_room_id = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    uint16_t yaw = 0;   // degrees, 0 to 359
    int16_t pitch = 0;  // degrees, -90 to 90
    int16_t roll = 0;   // degrees, -180 to 180

protected:
    void WriteFields() override;
    void ReadFields() override;
};

}  // namespace Packet
