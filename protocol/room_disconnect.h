#pragma once
// Sent by the room server to end the client's membership of a room.

#include "protocol/room_guid.h"
#include "protocol/room_packet.h"

namespace Packet {

class RoomDisconnect : public RoomPacket {
public:
    static constexpr uint8_t kType = 0x89;

    RoomDisconnect() : RoomPacket(kType) {}
    // The GUID starts fresh; a GUID string shorter than a GUID throws BB_EndOfData.
    explicit RoomDisconnect(std::string bytes) : RoomPacket(std::move(bytes)) { Decode(); }

    std::string Summary() const override;

    RoomGuid room_guid;
    int16_t reason = 0;  // 1 replaced, 100 no retry, 101 rejoin, 200 retry

protected:
    void WriteFields() override;
    void ReadFields() override;
};

}  // namespace Packet
