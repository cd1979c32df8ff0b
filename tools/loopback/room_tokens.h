#pragma once
// Room tokens as a game's back end issues them for the loopback peers: the room manager's address in the
// client block, an admission secret as the signature, and a correct MD5 checksum.

#include "protocol/room_token.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zelpeers {

struct TokenFields {
    RoomGuid guid;  // a fresh one unless set
    std::string server_version = "2.0";
    std::string client_version = "1.3.0";
    std::string rm_host = "127.0.0.1";
    uint16_t rm_port = 0;
    uint8_t codec = 0;  // 0 no requirement, 20 or 21
    // The admission secret; 16 random bytes when not given.
    std::optional<std::string> signature;
};

RoomToken MakeRoomToken(const TokenFields& fields);
// The token's base64url text, as a game hands it to the library.
std::string RoomTokenText(const RoomToken& token);
std::string IssueRoomToken(const TokenFields& fields);

}  // namespace zelpeers
