/*
 * Converts endpoints to and from socket addresses, swapping port and address between host and
 * network byte order.
 */
#include "foundation/ipv4_endpoint.h"

#include <arpa/inet.h>

sockaddr_in IPv4Endpoint::ToSockAddr() const {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(port);
    // ToU32 is in host order, so htonl restores the stored byte order.
    socketAddress.sin_addr.s_addr = htonl(address.ToU32());
    return socketAddress;
}

IPv4Endpoint IPv4Endpoint::FromSockAddr(const sockaddr_in& socketAddress) {
    return {IPv4Address::FromNetworkU32(socketAddress.sin_addr.s_addr), ntohs(socketAddress.sin_port)};
}
