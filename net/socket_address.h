#pragma once
// The 16-byte IPv4 socket address (family, port and address in network byte order, eight zero bytes) by which
// the UDP connection knows its peers.

#include "foundation/ipv4_endpoint.h"

#include <netinet/in.h>

#include <string>

namespace ZELNet {

// Family, address and port alone, so that one endpoint is always one key.
inline sockaddr_in CanonicalAddress(const sockaddr_in& address) {
    return IPv4Endpoint::FromSockAddr(address).ToSockAddr();
}

inline sockaddr_in SocketAddress(const IPv4Address& address, uint16_t port) {
    return IPv4Endpoint{address, port}.ToSockAddr();
}

// "a.b.c.d:port", as logs and state dumps write a peer.
inline std::string AddressText(const IPv4Endpoint& e) { return e.address.ToString() + ":" + std::to_string(e.port); }

inline std::string AddressText(const sockaddr_in& address) { return AddressText(IPv4Endpoint::FromSockAddr(address)); }

// The peer table's order: address as a host-order number, then port.
struct SocketAddressLess {
    bool operator()(const sockaddr_in& a, const sockaddr_in& b) const {
        return IPv4Endpoint::FromSockAddr(a) < IPv4Endpoint::FromSockAddr(b);
    }
};

}  // namespace ZELNet
