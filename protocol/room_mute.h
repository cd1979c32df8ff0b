#pragma once
// The whole set of players the player has muted, sent to the room server after the join and after every
// change.

#include "protocol/room_packet.h"

#include <vector>

namespace Packet {

class RoomMute : public RoomPacket {
public:
    static constexpr uint8_t kType = 0x86;

    RoomMute() : RoomPacket(kType) {}
    explicit RoomMute(std::string bytes) : RoomPacket(std::move(bytes)) { Decode(); }

    std::string Summary() const override;
    std::string Detail() const override;

    uint64_t muter = 0;  // game_player_id of the sender
    uint32_t wend_room_id = 0;
    std::vector<uint64_t> muted_players;

protected:
    void WriteFields() override;
    void ReadFields() override;
};

}  // namespace Packet
