/*
 * Writes, reads and logs the room request: two version strings, then the token in binary form
 * inside a string field.
 */
#include "protocol/room_request.h"

#include "foundation/log_text.h"

namespace Packet {

void RoomRequest::WriteFields() {
    WriteString(client_app_version);
    WriteString(client_dll_version);
    WriteString(token.Serialise());
}

void RoomRequest::ReadFields() {
    client_app_version = ReadString();
    client_dll_version = ReadString();
    token.Decode(ReadString(), false);
}

// The summary line is constant; Detail carries the versions and the token's printed text.
std::string RoomRequest::Summary() const { return "ROOMREQUEST \n"; }

std::string RoomRequest::Detail() const {
    return "ROOMREQUEST client_app_version: " + std::string(LogText(client_app_version).c_str()) +
           ", client_dll_version: " + LogText(client_dll_version).c_str() +
           ", token: " + token.Print("");
}

}  // namespace Packet
