/*
 * Writes, reads and logs the position message: variable-length player and room ids, then
 * fixed-width coordinates and angles.
 */
#include "protocol/room_position.h"

#include <cstdio>

namespace Packet {

void RoomPosition::WriteFields() {
    WriteVarUInt64(game_player_id);
    WriteVarUInt32(wend_room_id);
    WriteI32(x);
    WriteI32(y);
    WriteI32(z);
    WriteU16(yaw);
    WriteI16(pitch);
    WriteI16(roll);
}

void RoomPosition::ReadFields() {
    game_player_id = ReadVarUInt64();
    wend_room_id = ReadVarUInt32();
    x = ReadI32();
    y = ReadI32();
    z = ReadI32();
    yaw = ReadU16();
    pitch = ReadI16();
    roll = ReadI16();
}

std::string RoomPosition::Summary() const {
    char text[256];
    // Yaw and the signed angles are cast to match %u and %d; yaw 270, pitch -10 and roll 0 print
    // as "NPR 270 -10 0".
    snprintf(text, sizeof text, "ROOMPOS game_player_id %llu RoomID %u,  XYZ %d %d %d, NPR %u %d %d",
             static_cast<unsigned long long>(game_player_id), wend_room_id, x, y, z, static_cast<unsigned>(yaw),
             static_cast<int>(pitch), static_cast<int>(roll));
    return text;
}

}  // namespace Packet
