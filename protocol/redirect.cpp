/*
 * Writes and reads a redirect in one fixed order. The address travels as a variable-length 32-bit
 * number, not as four fixed bytes.
 */
#include "protocol/redirect.h"

#include <cstdio>

namespace Packet {

void Redirect::WriteFields() {
    WriteVarUInt64(id);
    WriteVarUInt32(ip.ToU32());
    WriteU16(port);
    WriteU16(audio_port);
}

void Redirect::ReadFields() {
    id = ReadVarUInt64();
    ip = IPv4Address::FromU32(ReadVarUInt32());
    port = ReadU16();
    audio_port = ReadU16();
}

std::string Redirect::Summary() const {
    char text[256];
    // audio_port is left out of the text; only ip and port are printed.
    snprintf(text, sizeof text, "REDIRECT id %llu, ip %s port %d", static_cast<unsigned long long>(id),
             ip.ToString().c_str(), static_cast<int>(port));
    return text;
}

}  // namespace Packet
