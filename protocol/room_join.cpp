/*
 * Writes and reads the join's fields in one order and prints them for logs; the token travels in
 * its binary form inside a string field.
 */
#include "protocol/room_join.h"

#include "foundation/log_text.h"

namespace Packet {

void RoomJoin::WriteFields() {
    WriteString(client_app_version);
    WriteString(client_dll_version);
    WriteString(token.Serialise());
    WriteU64(game_player_id);
    WriteString(player_name);
}

void RoomJoin::ReadFields() {
    client_app_version = ReadString();
    client_dll_version = ReadString();
    // A received token is decoded with its own flags, which are 0 for a join built from bytes, so
    // its blocks stay raw.
    token.Decode(ReadString(), false);
    game_player_id = ReadU64();
    player_name = ReadString();
}

std::string RoomJoin::Summary() const {
    return "ROOMJOIN client_app_version: " + std::string(LogText(client_app_version).c_str()) +
           ", client_dll_version: " + LogText(client_dll_version).c_str() +
           ", game_player_id " + std::to_string(game_player_id) + "\n";
}

std::string RoomJoin::Detail() const { return "ROOMJOIN token: " + token.Print(""); }

}  // namespace Packet
