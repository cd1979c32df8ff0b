#pragma once
// Where the engine's parts hand the packets they send: the engine's transport, which filters them in
// peer-to-peer mode and sends them on the voice socket or wraps them in capsules for the game.

#include <netinet/in.h>

#include <cstdint>

namespace Packet {
class Packet;
}

class PacketSender {
public:
    virtual ~PacketSender() = default;
    // To an IPv4 address in host order and a port: the bytes handed on, 0 when filtered, negative on failure.
    virtual int32_t Send(uint32_t address, uint16_t port, Packet::Packet& packet) = 0;
    // To a socket address: the bytes handed on, negative on failure.
    virtual int32_t Send(const sockaddr_in& address, Packet::Packet& packet) = 0;
};
