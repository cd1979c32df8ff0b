/*
 * Writes, reads and logs the mute list: muter, room id, a count and then one variable-length id
 * per muted player.
 */
#include "protocol/room_mute.h"

#include <cstdio>

namespace Packet {

void RoomMute::WriteFields() {
    WriteVarUInt64(muter);
    WriteVarUInt32(wend_room_id);
    WriteVarUInt32(static_cast<uint32_t>(muted_players.size()));
    for (const uint64_t id : muted_players) WriteVarUInt64(id);
}

void RoomMute::ReadFields() {
    muter = ReadVarUInt64();
    wend_room_id = ReadVarUInt32();
    // The count comes off the wire: entries are appended as their bytes arrive, never reserved ahead.
    for (uint32_t n = ReadVarUInt32(); n > 0; --n) muted_players.push_back(ReadVarUInt64());
}

std::string RoomMute::Summary() const {
    char text[64];
    // The 64-byte buffer holds the fixed text and any 32-bit count.
    snprintf(text, sizeof text, "MUTE number of elements:%u", static_cast<unsigned>(muted_players.size()));
    return text;
}

std::string RoomMute::Detail() const {
    std::string text = "ROOMMUTE  => Muter:" + std::to_string(muter) + " wend_room_id:" + std::to_string(wend_room_id) +
                       "\nROOMMUTE GameIDMutes{";
    // Each id is followed by a space, so muted players 7 and 300 print as GameIDMutes{7 300 }.
    for (const uint64_t id : muted_players) text += std::to_string(id) + " ";
    return text + "}";
}

}  // namespace Packet
