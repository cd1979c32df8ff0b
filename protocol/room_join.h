#pragma once
// Sent to the room server named by the room information to enter the room.

#include "protocol/room_packet.h"
#include "protocol/room_token.h"

namespace Packet {

class RoomJoin : public RoomPacket {
public:
    static constexpr uint8_t kType = 0x83;

    // A blank join whose token is a blank token with these decode flags; game_player_id is always set
    // before encoding.
    explicit RoomJoin(uint32_t decode_flags) : RoomPacket(kType), token(decode_flags) {}
    explicit RoomJoin(std::string bytes) : RoomPacket(std::move(bytes)), token(0) { Decode(); }

    std::string Summary() const override;
    std::string Detail() const override;

    std::string client_app_version;
    std::string client_dll_version;
    RoomToken token;
    uint64_t game_player_id = 0;  // fixed 8 bytes here, unlike the in-room messages
    std::string player_name;      // not printed

protected:
    void WriteFields() override;
    void ReadFields() override;
};

}  // namespace Packet
