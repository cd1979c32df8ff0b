/*
 * Writes and reads the client-info fields, and the order in WriteFields must match ReadFields
 * exactly. The summary widens the player id for printing.
 */
#include "protocol/client_info.h"

#include <cstdio>

namespace Packet {

void ClientInfo::WriteFields() {
    WriteU32(PrivID);
    WriteVarUInt64(player_id);
    WriteU32(voice_font);
}

void ClientInfo::ReadFields() {
    PrivID = ReadU32();
    player_id = ReadVarUInt64();
    voice_font = ReadU32();
}

std::string ClientInfo::Summary() const {
    char text[256];
    snprintf(text, sizeof text, "CLIENTINFO Player ID: %llu, PrivID: %u, Voice font: %u\n",
             static_cast<unsigned long long>(player_id), PrivID, voice_font);
    return text;
}

}  // namespace Packet
