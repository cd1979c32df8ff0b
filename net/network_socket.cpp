/*
 * Owns one IPv4 UDP socket. SetPort closes any earlier socket, makes a new one and binds it,
 * falling back to a port the system picks, then records the port actually bound. RecvFrom, SendTo
 * and WaitReadable wrap the system calls and retry when a signal interrupts them.
 */
#include "net/network_socket.h"

#include "net/socket_address.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr const char* kSetPortTag = "NetworkSocket::SetPort";

bool BindAny(int fd, uint16_t port) {
    const sockaddr_in local = ZELNet::SocketAddress(IPv4Address(), port);
    return bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

}  // namespace

std::unique_ptr<NetworkSocket> NetworkSocket::Create(Logger* logger, uint16_t port) {
    std::unique_ptr<NetworkSocket> created(new NetworkSocket(logger));
    created->SetPort(port);
    return created;
}

NetworkSocket::NetworkSocket(Logger* logger) : logger_(logger) {
    // Without a logger, one is made at CRITICAL level and owned here, so logger_ is never null.
    if (!logger_) {
        ownLogger_ = std::make_unique<Logger>(CRITICAL, nullptr, false, nullptr, nullptr, true);
        logger_ = ownLogger_.get();
    }
}

NetworkSocket::~NetworkSocket() { CloseSocket(); }

void NetworkSocket::CloseSocket() {
    // -1 marks that there is no socket, so a second close, or the destructor after a failed
    // SetPort, does nothing.
    if (socket_ < 0) return;
    close(socket_);
    socket_ = -1;
}

int32_t NetworkSocket::SetPort(uint16_t port) {
    CloseSocket();
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool bound = socket_ >= 0 && BindAny(socket_, port);
    if (!bound && socket_ >= 0) {
        logger_->Error(kSetPortTag, "Could not bind to requested port - %u\n", static_cast<unsigned>(port));
        // Port 0 lets the system choose, and getsockname then reads which port was bound; a failed
        // socket() skips this and ends in the -1 return.
        bound = BindAny(socket_, 0);
    }
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (!bound || getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        logger_->Critical(kSetPortTag, "Could not bind to any port\n");
        return -1;
    }
    boundPort_ = ntohs(local.sin_port);
    return boundPort_;
}

int32_t NetworkSocket::RecvFrom(void* buffer) {
    // Each receive overwrites lastSource_ with the sender's address; the buffer must hold
    // kReceiveBufferSize bytes.
    socklen_t length = sizeof lastSource_;
    ssize_t received;
    do {
        // MSG_TRUNC reports the datagram's real length, so an over-long one is seen rather than cut.
        received = recvfrom(socket_, buffer, kReceiveBufferSize, MSG_TRUNC, reinterpret_cast<sockaddr*>(&lastSource_),
                            &length);
    } while (received < 0 && errno == EINTR);
    if (received > static_cast<ssize_t>(kReceiveBufferSize)) {
        // A datagram longer than the buffer was cut by the kernel, so it is reported as an error
        // rather than as partial data.
        errno = EMSGSIZE;
        return -1;
    }
    return static_cast<int32_t>(received);
}

int32_t NetworkSocket::SendTo(const void* buffer, uint32_t length, const sockaddr_in& destination) {
    ssize_t sent;
    do {
        sent = sendto(socket_, buffer, length, 0, reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    } while (sent < 0 && errno == EINTR);
    return static_cast<int32_t>(sent);
}

int32_t NetworkSocket::WaitReadable(uint32_t timeoutMs) {
    if (socket_ < 0) {
        errno = EBADF;
        return -1;
    }
    pollfd watched{socket_, POLLIN, 0};
    // Timeouts above the largest int, such as 0xFFFFFFFF, become -1, which makes poll wait without
    // limit.
    const int timeout = timeoutMs > 0x7FFFFFFFu ? -1 : static_cast<int>(timeoutMs);
    int ready;
    do {
        ready = poll(&watched, 1, timeout);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return -1;
    if (ready == 0) return 0;
    // POLLNVAL means the descriptor is not open; any other event, an error included, reports 1.
    return (watched.revents & POLLNVAL) ? -1 : 1;
}

// Prints -1 when there is no socket.
void NetworkSocket::Dump(FileIO* file) { file->Printf("\tsocket: %d\n", socket_); }
