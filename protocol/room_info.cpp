/*
 * Writes and reads the room information's fields in one fixed order: the GUID inside a string
 * field, then address, port and error code. It also prints them for logs.
 */
#include "protocol/room_info.h"

namespace Packet {

void RoomInfo::WriteFields() {
    WriteString(room_guid.Serialise());
    WriteU32(room_server_ip.ToU32());
    WriteU16(room_server_port);
    WriteI32(error);
}

void RoomInfo::ReadFields() {
    room_guid.Deserialise(ReadString());
    room_server_ip = IPv4Address::FromU32(ReadU32());
    room_server_port = ReadU16();
    error = ReadI32();
}

std::string RoomInfo::Summary() const {
    return "ROOMINFO room_server_ip " + room_server_ip.ToString() + " room_server_port " +
           std::to_string(room_server_port) + " error: " + std::to_string(error);
}

}  // namespace Packet
