#include "tools/loopback/loopback_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <utility>

namespace zelpeers {

namespace {

// Sleeps 1 ms between checks; returns true as soon as done() holds, even with a zero limit if it
// already holds.
template <typename F>
bool Poll(F done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

LoopbackConnection::LoopbackConnection(uint16_t port) {
    // The base's Open binds every local address; these peers must never be reachable from outside.
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) throw std::runtime_error("cannot make a socket for a loopback peer");
    const int bytes = kSocketBufferBytes;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    // A descriptor at or above FD_SETSIZE is refused like a failed bind, and the socket is closed.
    if (s >= FD_SETSIZE || ::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        ::close(s);
        throw std::runtime_error("cannot bind a loopback peer to 127.0.0.1:" + std::to_string(port));
    }
    {
        // socket_ belongs to the base and is handed over under its lock_.
        ScopedLock hold(&lock_);
        socket_ = s;
    }
    port_ = ntohs(local.sin_port);
    // Started only after socket_ and port_ are set.
    if (!StartThread()) throw std::runtime_error("cannot start a loopback peer's thread");
}

LoopbackConnection::~LoopbackConnection() {
    // The thread stops before Shutdown.
    StopThread();
    Shutdown();
}

std::optional<LoopbackConnection::Message> LoopbackConnection::Next(std::chrono::milliseconds limit) {
    std::optional<Message> got;
    Poll(
        [&] {
            uint32_t length = 0;
            IPv4Address address;
            uint16_t port = 0;
            // A first call with no room learns the waiting message's length; it stays queued unless empty.
            if (Receive(nullptr, length, address, port)) {
                // Success with no room means a zero-length message, returned with empty bytes.
                got = Message{{}, address, port};
                return true;
            }
            if (length == 0) return false;
            Message message;
            message.bytes.resize(length);
            if (!Receive(message.bytes.data(), length, message.address, message.port)) return false;
            // Trims to the length the second call actually filled.
            message.bytes.resize(length);
            got = std::move(message);
            return true;
        },
        limit);
    return got;
}

bool LoopbackConnection::SendTo(const std::string& bytes, uint16_t clientPort, std::chrono::milliseconds limit) {
    // Gives up, without sending, if the peer is not connected within `limit`.
    if (!Poll([&] { return IsConnected(kLoopback, clientPort); }, limit)) return false;
    return Send(bytes.data(), static_cast<uint32_t>(bytes.size()), kLoopback, clientPort);
}

std::vector<IPv4Endpoint> LoopbackConnection::TakeGonePeers() {
    std::lock_guard hold(goneMutex_);
    return std::exchange(gone_, {});
}

void LoopbackConnection::OnPeerEvent(const sockaddr_in& address, ZELNet::PeerState* peer) {
    // The base handles the event first; a null peer means the connection has ended.
    UDPConnection::OnPeerEvent(address, peer);
    if (peer != nullptr) return;
    std::lock_guard hold(goneMutex_);
    gone_.push_back(IPv4Endpoint::FromSockAddr(address));
}

}  // namespace zelpeers
