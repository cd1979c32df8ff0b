/*
 * Sends the emphasis list: the emphasiser and the room id, then a count followed by that many id
 * and gain pairs. ReadFields appends to emphasised_players, so a decode relies on the fresh object
 * that the constructor from bytes provides.
 */
#include "protocol/room_emphasise.h"

#include <cstdio>
#include <sstream>

namespace Packet {

void RoomEmphasise::WriteFields() {
    WriteVarUInt64(emphasiser);
    WriteVarUInt32(wend_room_id);
    WriteVarUInt32(static_cast<uint32_t>(emphasised_players.size()));
    for (const Emphasis& entry : emphasised_players) {
        WriteVarUInt64(entry.game_player_id);
        WriteFloat(entry.gain);
    }
}

void RoomEmphasise::ReadFields() {
    emphasiser = ReadVarUInt64();
    wend_room_id = ReadVarUInt32();
    // Nothing is reserved from the count read off the wire. Each pass reads its own bytes, so an
    // inflated count throws EndOfData once the bytes run out.
    for (uint32_t n = ReadVarUInt32(); n > 0; --n) {
        Emphasis entry;
        entry.game_player_id = ReadVarUInt64();
        entry.gain = ReadFloat();
        emphasised_players.push_back(entry);
    }
}

std::string RoomEmphasise::Summary() const {
    // Only the count is printed here, so the small buffer suffices; Detail lists the pairs.
    char text[64];
    snprintf(text, sizeof text, "EMPHASISE number of elements:%u", static_cast<unsigned>(emphasised_players.size()));
    return text;
}

std::string RoomEmphasise::Detail() const {
    std::ostringstream text;
    text << "ROOMEMPHASIS  => Emphasiser:" << emphasiser << " wend_room_id:" << wend_room_id << "\n";
    for (const Emphasis& entry : emphasised_players) {
        text << "EMPHASISE   => (" << entry.game_player_id << ", " << entry.gain << ")\n";
    }
    return text.str();
}

}  // namespace Packet
