/*
 * Frames every room message the same way: header and version around the subclass's fields, plus
 * the player id and room id shared by leave and ping.
 */
#include "protocol/room_packet.h"

namespace Packet {

const std::string& RoomPacket::Encode(bool length_prefixed) {
    BeginEncode(length_prefixed);
    RequireVersion(kVersion);
    WriteFields();
    return Finalise();
}

void RoomPacket::Decode() {
    ReadHeader();
    RequireVersion(kVersion);
    ReadFields();
    CheckFullyRead();
}

void RoomPlayerPacket::WriteFields() {
    WriteVarUInt64(game_player_id);
    WriteVarUInt32(wend_room_id);
}

void RoomPlayerPacket::ReadFields() {
    game_player_id = ReadVarUInt64();
    wend_room_id = ReadVarUInt32();
}

}  // namespace Packet
