#pragma once
// The whole set of players the player hears louder, with their gains, sent to the room server after the
// join and after every change.

#include "protocol/room_packet.h"

#include <vector>

namespace Packet {

class RoomEmphasise : public RoomPacket {
public:
    static constexpr uint8_t kType = 0x87;

    // Ids and gains are kept in pairs, so that every id travels with its own gain.
    struct Emphasis {
        uint64_t game_player_id = 0;
        float gain = 0;
    };

    RoomEmphasise() : RoomPacket(kType) {}
    explicit RoomEmphasise(std::string bytes) : RoomPacket(std::move(bytes)) { Decode(); }

    std::string Summary() const override;
    std::string Detail() const override;

    uint64_t emphasiser = 0;  // game_player_id of the sender
    uint32_t wend_room_id = 0;
    std::vector<Emphasis> emphasised_players;

protected:
    void WriteFields() override;
    void ReadFields() override;
};

}  // namespace Packet
