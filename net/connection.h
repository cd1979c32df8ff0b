#pragma once
// The transport through which the client reaches room managers and room servers.

#include "foundation/ipv4_address.h"

#include <netinet/in.h>

#include <cstdint>

namespace ZELNet {

// An IPv4 socket address here is the 16-byte sockaddr_in: family, port and address in network byte order,
// eight zero bytes.
class Connection {
public:
    virtual ~Connection() = default;

    // Starts (or adds a reference to) a connection to the address; false for port 0, address 0.0.0.0 or a
    // host name that does not resolve.
    virtual bool Connect(const sockaddr_in& address) = 0;
    virtual bool Connect(const IPv4Address& address, uint16_t port) = 0;
    virtual bool Connect(const char* hostName, uint16_t port) = 0;
    // Tells every peer it is disconnected and forgets them all.
    virtual void Shutdown() = 0;
    // Makes the socket (if there is none) and binds it to any local address and the port.
    virtual bool Open(uint16_t port) = 0;
    // For an address whose family is 0: whether any peer is known at all.
    virtual bool IsConnected(const sockaddr_in& address) = 0;
    virtual bool IsConnected(const IPv4Address& address, uint16_t port) = 0;
    // Whether the peer (re)connected since the last call; clears the flag.
    virtual bool TakeConnectedFlag(const IPv4Address& address, uint16_t port) = 0;

protected:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

}  // namespace ZELNet
