#pragma once
// What tests and benchmarks read of a connection from outside: the port its socket is bound to and the size
// of its peer table.

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "net/udp_connection.h"

// 0 without a socket.
inline uint16_t BoundPortOf(ZELNet::UDPConnection& c) {
    fd_set set;
    FD_ZERO(&set);
    const int socket = c.AddToFdSet(&set) - 1;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (socket < 0 || getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

// As the state dump gives it.
inline size_t KnownHostsOf(ZELNet::UDPConnection& c) {
    const std::string dump = c.DumpState("");
    const size_t at = dump.find("knownhosts (");
    return at == std::string::npos ? 0 : std::stoul(dump.substr(at + 12));
}
