/*
 * Encodes the redirect query. Unlike Redirect, the address here is a fixed 32-bit field, and the
 * port travels after playerid, not in member order.
 */
#include "protocol/redirect_query.h"

#include <cstdio>

namespace Packet {

void RedirectQuery::WriteFields() {
    WriteU32(ip.ToU32());
    WriteVarUInt64(playerid);
    WriteU16(port);
}

// This order must match WriteFields, because the id's varint length decides where the port starts.
void RedirectQuery::ReadFields() {
    ip = IPv4Address::FromU32(ReadU32());
    playerid = ReadVarUInt64();
    port = ReadU16();
}

std::string RedirectQuery::Summary() const {
    char text[256];
    snprintf(text, sizeof text, "REDIRECTQUERY %s:%d, playerid:%llu", ip.ToString().c_str(), static_cast<int>(port),
             static_cast<unsigned long long>(playerid));
    return text;
}

}  // namespace Packet
