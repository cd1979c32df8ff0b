#include "protocol/packet_trace.h"

#include "foundation/null_trace.h"

namespace {

constexpr const char* kTag = "Packet";

// Whether the logger traces packets at all; the detail text is produced only from ADVDEBUG on.
bool Traces(Logger& logger, bool& detail) {
    const int32_t level = logger.GetLevel();
    detail = level >= ADVDEBUG;
    return level >= DEBUG;
}

}  // namespace

void LogPacket(Logger& logger, const Packet::Packet& packet, const IPv4Address& address, uint16_t port) {
    bool detail = false;
    if (!Traces(logger, detail)) return;
    logger.Debug(kTag, "from %s:%u -> %s", address.ToString().c_str(), static_cast<unsigned>(port),
                 packet.Summary().c_str());
    if (detail) NullTrace("%s", packet.Detail().c_str());
}

void LogPacket(Logger& logger, const Packet::Packet& packet, const sockaddr_in& source) {
    bool detail = false;
    if (!Traces(logger, detail)) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&source.sin_addr.s_addr);
    logger.Debug(kTag, "from %u.%u.%u.%u:%u -> %s", bytes[0], bytes[1], bytes[2], bytes[3],
                 static_cast<unsigned>(ntohs(source.sin_port)), packet.Summary().c_str());
    if (detail) NullTrace("%s", packet.Detail().c_str());
}
