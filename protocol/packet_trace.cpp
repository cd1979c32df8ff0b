/*
 * Writes the trace of received packets. The sockaddr_in overload turns the socket address into an
 * address and a port and defers to the other overload. That overload stops below DEBUG and builds
 * the detail text only from ADVDEBUG on.
 */
#include "protocol/packet_trace.h"

#include "foundation/ipv4_endpoint.h"
#include "foundation/null_trace.h"

namespace {
constexpr const char* kTag = "Packet";
}

void LogPacket(Logger& logger, const Packet::Packet& packet, const IPv4Address& address, uint16_t port) {
    const int32_t level = logger.GetLevel();
    // Returning early means Summary is never built when the line would not be logged.
    if (level < DEBUG) return;
    logger.Debug(kTag, "from %s:%u -> %s", address.ToString().c_str(), static_cast<unsigned>(port),
                 packet.Summary().c_str());
    // The detail text is produced only from ADVDEBUG on.
    if (level >= ADVDEBUG) NullTrace("%s", packet.Detail().c_str());
}

void LogPacket(Logger& logger, const Packet::Packet& packet, const sockaddr_in& source) {
    const IPv4Endpoint from = IPv4Endpoint::FromSockAddr(source);
    LogPacket(logger, packet, from.address, from.port);
}
