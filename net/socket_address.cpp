/*
 * Converts IPv4 socket addresses to and from host-order numbers, orders them by address and then
 * port, and resolves host names to their first IPv4 address.
 */
#include "net/socket_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace ZELNet {

sockaddr_in MakeSocketAddress(uint32_t hostOrderAddress, uint16_t port) {
    // Value-initialisation zeroes sin_zero, so two addresses built for one endpoint are byte for
    // byte the same.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(hostOrderAddress);
    return address;
}

uint32_t HostOrderAddress(const sockaddr_in& address) { return ntohl(address.sin_addr.s_addr); }

uint16_t HostOrderPort(const sockaddr_in& address) { return ntohs(address.sin_port); }

bool SocketAddressLess::operator()(const sockaddr_in& a, const sockaddr_in& b) const {
    const uint32_t x = HostOrderAddress(a);
    const uint32_t y = HostOrderAddress(b);
    if (x != y) return x < y;
    return HostOrderPort(a) < HostOrderPort(b);
}

bool ResolveHostName(const char* name, uint32_t& hostOrderAddress) {
    if (!name) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return false;
    // Only the first result is taken, and the list is freed once it has been read.
    hostOrderAddress = HostOrderAddress(*reinterpret_cast<const sockaddr_in*>(found->ai_addr));
    freeaddrinfo(found);
    return true;
}

}  // namespace ZELNet
