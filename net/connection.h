#pragma once
// The transport through which the client reaches room managers and room servers.

#include "foundation/ipv4_address.h"

#include <netinet/in.h>
#include <sys/select.h>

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
    // Gives up one reference; the last one schedules the disconnect exchange. Nothing happens for an unknown
    // peer, a host name that does not resolve, or while a disconnect is already pending.
    virtual void Disconnect(const sockaddr_in& address) = 0;
    virtual void Disconnect(const IPv4Address& address, uint16_t port) = 0;
    virtual void Disconnect(const char* hostName, uint16_t port) = 0;
    // Makes the socket (if there is none) and binds it to any local address and the port.
    virtual bool Open(uint16_t port) = 0;
    // Queues a reliable message; false when the peer is not connected and keyed (nothing is queued then).
    virtual bool Send(const void* data, uint32_t length, const IPv4Address& address, uint16_t port) = 0;
    // Takes the next received message, unreliable ones first. On entry length is the buffer's size; on return
    // the message's size. False with length 0 when nothing waits, and false with the needed length when the
    // buffer is too small (the message then stays first in line).
    virtual bool Receive(void* buffer, uint32_t& length, IPv4Address& address, uint16_t& port) = 0;
    // For an address whose family is 0: whether any peer is known at all.
    virtual bool IsConnected(const sockaddr_in& address) = 0;
    virtual bool IsConnected(const IPv4Address& address, uint16_t port) = 0;
    // Whether the peer (re)connected since the last call; clears the flag.
    virtual bool TakeConnectedFlag(const IPv4Address& address, uint16_t port) = 0;
    // Adds the socket to the set unless it is there already or the set holds 64 sockets; returns the socket
    // + 1 (the first argument of select), or 0 without a socket.
    virtual int AddToFdSet(fd_set* set) = 0;

protected:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

}  // namespace ZELNet
