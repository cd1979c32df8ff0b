/*
 * Log lines for the leave and the ping; player 42 in room 7 pings as "ROOMPING game_player_id 42
 * RoomID 7".
 */
#include "protocol/room_leave.h"
#include "protocol/room_ping.h"

#include <cstdio>

namespace Packet {

std::string RoomLeave::Summary() const {
    return "ROOMLEAVE game_player_id= " + std::to_string(game_player_id) +
           " wend_room_id=" + std::to_string(wend_room_id) + "\n";
}

std::string RoomPing::Summary() const {
    char text[128];
    snprintf(text, sizeof text, "ROOMPING game_player_id %llu RoomID %u",
             static_cast<unsigned long long>(game_player_id), wend_room_id);
    return text;
}

}  // namespace Packet
