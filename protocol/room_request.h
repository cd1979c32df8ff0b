#pragma once
// Sent to the room manager named in the room token to ask which room server hosts the room.

#include "protocol/room_packet.h"
#include "protocol/room_token.h"

namespace Packet {

class RoomRequest : public RoomPacket {
public:
    static constexpr uint8_t kType = 0x81;

    // A blank request whose token is a blank token with these decode flags.
    explicit RoomRequest(uint32_t decode_flags) : RoomPacket(kType), token(decode_flags) {}
    // The token's blocks stay raw until asked for.
    explicit RoomRequest(std::string bytes) : RoomPacket(std::move(bytes)), token(0) { Decode(); }

    std::string Summary() const override;
    std::string Detail() const override;

    std::string client_app_version;  // the game's version text
    std::string client_dll_version;  // the library's, "1.3.0"
    RoomToken token;

protected:
    void WriteFields() override;
    void ReadFields() override;
};

}  // namespace Packet
