#pragma once
// The room server's answer to a join: the audio server and the server-side ids of player, game and room.

#include "foundation/ipv4_address.h"
#include "protocol/room_guid.h"
#include "protocol/room_packet.h"

namespace Packet {

class RoomJoinReply : public RoomPacket {
public:
    static constexpr uint8_t kType = 0x84;

    RoomJoinReply() : RoomPacket(kType) {}
    // The GUID starts fresh and the address 0.0.0.0 before decoding.
    explicit RoomJoinReply(std::string bytes) : RoomPacket(std::move(bytes)) { Decode(); }

    std::string Summary() const override;

    RoomGuid room_guid;
    uint64_t wend_player_id = 0;
    uint16_t wend_game_id = 0;
    uint32_t wend_room_id = 0;    // carried by every in-room message
    uint8_t channel_mapping = 0;  // the single talk target
    IPv4Address as_ip;
    uint16_t as_port = 0;
    int32_t error = 0;  // 0 success; 1 to 5 the room server's refusals

protected:
    void WriteFields() override;
    void ReadFields() override;
};

}  // namespace Packet
