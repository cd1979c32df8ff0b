/*
 * Writes, reads and logs the join reply; the field order here is the wire layout, so ReadFields
 * has to follow WriteFields step for step.
 */
#include "protocol/room_join_reply.h"

namespace Packet {

void RoomJoinReply::WriteFields() {
    WriteString(room_guid.Serialise());
    // The player and room ids go out variable-length, while the game id, channel mapping, address,
    // port and error have fixed widths.
    WriteVarUInt64(wend_player_id);
    WriteU16(wend_game_id);
    WriteVarUInt32(wend_room_id);
    WriteU8(channel_mapping);
    WriteU32(as_ip.ToU32());
    WriteU16(as_port);
    WriteI32(error);
}

void RoomJoinReply::ReadFields() {
    room_guid.Deserialise(ReadString());
    wend_player_id = ReadVarUInt64();
    wend_game_id = ReadU16();
    wend_room_id = ReadVarUInt32();
    channel_mapping = ReadU8();
    as_ip = IPv4Address::FromU32(ReadU32());
    as_port = ReadU16();
    error = ReadI32();
}

// The room id follows the game id without a space.
std::string RoomJoinReply::Summary() const {
    return "ROOMJOINREPLY rooom_guid=" + room_guid.ToString() + "\nROOMJOINREPLY as_ip=" + as_ip.ToString() +
           " as_port=" + std::to_string(as_port) + " wend_player_id=" + std::to_string(wend_player_id) +
           " wend_game_id=" + std::to_string(wend_game_id) + "wend_room_id=" + std::to_string(wend_room_id) +
           " error: " + std::to_string(error) + "\n";
}

}  // namespace Packet
