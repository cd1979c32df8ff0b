#pragma once
// An IPv4 address with a port in host order, ordered by the address as a host-order number, then by port.

#include "foundation/ipv4_address.h"

#include <netinet/in.h>

#include <compare>
#include <cstdint>

struct IPv4Endpoint {
    IPv4Address address;
    uint16_t port = 0;

    friend auto operator<=>(const IPv4Endpoint&, const IPv4Endpoint&) = default;

    // The 16-byte socket address (family, port and address in network order, eight zero bytes).
    sockaddr_in ToSockAddr() const;
    static IPv4Endpoint FromSockAddr(const sockaddr_in& socketAddress);
};
