#pragma once
// The logger's trace of received messages: one DEBUG line, tag "Packet", with the source and the message's
// summary. From ADVDEBUG on the message also renders its further text, which goes to the null trace.

#include "foundation/ipv4_address.h"
#include "foundation/logger.h"
#include "protocol/packet.h"

#include <netinet/in.h>

#include <cstdint>

// "from %s:%u -> %s" with the address text and the port.
void LogPacket(Logger& logger, const Packet::Packet& packet, const IPv4Address& address, uint16_t port);
// "from %u.%u.%u.%u:%u -> %s" with the socket address's four bytes in order and its port in host order.
void LogPacket(Logger& logger, const Packet::Packet& packet, const sockaddr_in& source);
