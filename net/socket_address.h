#pragma once
// The 16-byte IPv4 socket address (family, port and address in network byte order, eight zero bytes) by which
// the UDP connection knows its peers.

#include <netinet/in.h>

#include <cstdint>

namespace ZELNet {

// From a host-order address and a host-order port.
sockaddr_in MakeSocketAddress(uint32_t hostOrderAddress, uint16_t port);
uint32_t HostOrderAddress(const sockaddr_in& address);
uint16_t HostOrderPort(const sockaddr_in& address);

// The peer table's order: address as a host-order number, then port.
struct SocketAddressLess {
    bool operator()(const sockaddr_in& a, const sockaddr_in& b) const;
};

// First IPv4 address of a host name (or dotted quad) from the system's lookup, host order.
bool ResolveHostName(const char* name, uint32_t& hostOrderAddress);

}  // namespace ZELNet
