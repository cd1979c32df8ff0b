/*
 * Carries a room GUID and a reason code. The GUID's own serialised bytes travel inside a
 * length-prefixed string.
 */
#include "protocol/room_disconnect.h"

#include <cstdio>

namespace Packet {

void RoomDisconnect::WriteFields() {
    WriteString(room_guid.Serialise());
    WriteI16(reason);
}

void RoomDisconnect::ReadFields() {
    // The string is parsed by the GUID's own reader, so a short GUID raises that reader's
    // exception rather than EndOfData.
    room_guid.Deserialise(ReadString());
    reason = ReadI16();
}

std::string RoomDisconnect::Summary() const {
    char text[1200];
    snprintf(text, sizeof text, "ROOMDISCONNECT room_guid:%s, reason %i", room_guid.ToString().c_str(),
             static_cast<int>(reason));
    return text;
}

}  // namespace Packet
