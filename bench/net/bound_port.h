#pragma once
// The loopback port a connection's socket is bound to.

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdint>

#include "net/udp_connection.h"

inline uint16_t BoundPortOf(ZELNet::UDPConnection& c) {
    fd_set set;
    FD_ZERO(&set);
    const int socket = c.AddToFdSet(&set) - 1;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (socket < 0 || getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}
