#pragma once
// The plain UDP socket of a client engine's voice traffic, bound on all local addresses to a requested port
// or, when that port cannot be had, to any port.
//
// Used by one thread at a time. Failed operations return -1 and leave the reason in errno.

#include "foundation/file_io.h"
#include "foundation/logger.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <memory>

class NetworkSocket {
public:
    // The largest datagram RecvFrom takes; its buffer must hold this many bytes.
    static constexpr size_t kReceiveBufferSize = 20480;

    // A socket object bound with SetPort(port) (0: any port), returned whether or not the bind succeeded.
    // Logs to `logger` (which must outlive it), or to an own CRITICAL logger when none is given.
    static std::unique_ptr<NetworkSocket> Create(Logger* logger, uint16_t port);
    // Closes the socket.
    ~NetworkSocket();
    NetworkSocket(const NetworkSocket&) = delete;
    NetworkSocket& operator=(const NetworkSocket&) = delete;

    // Closes any open socket and binds a new one to the port, falling back to any port with an ERROR line.
    // The bound port (0 to 65535), or -1 when no port could be bound (the bound port then keeps its value).
    int32_t SetPort(uint16_t port);
    // Receives one datagram into a buffer of kReceiveBufferSize bytes and records its sender (GetLastSource).
    // The byte count, or -1; a datagram longer than the buffer is -1 with errno EMSGSIZE, never a cut-short
    // message. Blocks until a datagram arrives.
    int32_t RecvFrom(void* buffer);
    // The byte count sent, or -1.
    int32_t SendTo(const void* buffer, uint32_t length, const sockaddr_in& destination);
    // 1 when a datagram is waiting, 0 when the time ran out, -1 on error.
    int32_t WaitReadable(uint32_t timeoutMs);
    // Writes "\tsocket: %d\n" with the socket's descriptor.
    void Dump(FileIO* file);

    uint16_t GetBoundPort() const { return boundPort_; }
    // The sender of the last datagram RecvFrom took.
    const sockaddr_in& GetLastSource() const { return lastSource_; }

private:
    explicit NetworkSocket(Logger* logger);
    void CloseSocket();

    int socket_ = -1;
    uint16_t boundPort_ = 0;
    sockaddr_in lastSource_{};
    Logger* logger_;
    std::unique_ptr<Logger> ownLogger_;  // set when no logger was given
};
