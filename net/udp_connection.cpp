/*
 * Keeps the peer table, the user-facing calls and the socket plumbing of the UDP transport. Each
 * public call takes lock_ and then works on peers_, a map from address to an owned PeerState that
 * FindPeer, AddPeer and ForgetPeer search, fill and empty. ForgetPeer reports each removal through
 * OnPeerEvent with a null peer. Peers with reference count 0 are kept to a bounded number by
 * TrimStrangers, lowest serial first. Received messages wait in two channels that Receive drains
 * unreliable first, and socket calls go through the virtual SendTo, RecvFrom and DoSelect, whose
 * base versions call the POSIX functions directly.
 */
#include "net/udp_connection.h"

#include "net/datagram.h"
#include "platform/clock.h"

#include <unistd.h>

#include <cstring>

namespace ZELNet {

// publicLength_ is read from dh_, so dh_ must stay declared before it: members are initialised in
// declaration order.
UDPConnection::UDPConnection(const std::string&)
    : dh_(std::make_unique<Crypto::DiffieHellmanHostImpl>()),
      publicLength_(dh_->PublicKeyLength()),
      crc_(std::make_unique<Crypto::HashHostCRC>()) {}

// The thread stops first so that no pass runs against the table Shutdown clears; Shutdown still
// needs the open socket to send its DSC datagrams.
UDPConnection::~UDPConnection() {
    StopThread();
    Shutdown();
    if (socket_ >= 0) ::close(socket_);
}

bool UDPConnection::MakeSocket() {
    // SOCK_CLOEXEC keeps the descriptor out of processes started by exec.
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    // select cannot watch a descriptor beyond its set.
    if (s >= FD_SETSIZE) {
        ::close(s);
        return false;
    }
    // Reports of unreachable ports never fail an unconnected UDP socket here, so there is nothing to switch
    // off. The buffer sizes are requests; the system may cap them.
    const int bytes = kSocketBufferBytes;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    // socket_ is set only on success, so -1 keeps meaning no socket to Open and AddToFdSet.
    socket_ = s;
    return true;
}

PeerState* UDPConnection::FindPeer(const sockaddr_in& address) {
    const auto it = peers_.find(address);
    return it == peers_.end() ? nullptr : it->second.get();
}

// The stored key, later used as a send destination, is the canonical form; serials only grow, so
// an older record has a lower one.
PeerState& UDPConnection::AddPeer(const sockaddr_in& address) {
    auto peer = std::make_unique<PeerState>();
    PeerState& added = *peer;
    added.serial = nextSerial_++;
    peers_[CanonicalAddress(address)] = std::move(peer);
    ++peersCreated_;
    return added;
}

// The address is copied because the key dies with the erased node; the hook runs after erasing, so
// it sees the peer gone.
UDPConnection::PeerTable::iterator UDPConnection::ForgetPeer(PeerTable::iterator entry) {
    const sockaddr_in address = entry->first;
    const auto next = peers_.erase(entry);
    ++peersDeleted_;
    OnPeerEvent(address, nullptr);
    return next;
}

void UDPConnection::ForgetUnwanted(const sockaddr_in& address) {
    const auto entry = peers_.find(address);
    if (entry != peers_.end() && entry->second->refcount == 0) ForgetPeer(entry);
}

void UDPConnection::TrimStrangers(size_t keep) {
    // The table holds at most this bound plus the wanted peers, so a walk over it stays short.
    size_t count = 0;
    // Example: with keep 64 and 66 unwanted peers, two scans each forget the lowest serial.
    for (const auto& entry : peers_) count += entry.second->refcount == 0;
    for (; count > keep; --count) {
        auto oldest = peers_.end();
        for (auto it = peers_.begin(); it != peers_.end(); ++it) {
            if (it->second->refcount == 0 && (oldest == peers_.end() || it->second->serial < oldest->second->serial))
                oldest = it;
        }
        // count > keep means at least one unwanted entry remains, so oldest is never end here.
        ForgetPeer(oldest);
    }
}

bool UDPConnection::Connect(const sockaddr_in& address) {
    // The lock is held across lookup and ConnectPeer, so the found pointer stays valid.
    ScopedLock hold(&lock_);
    return ConnectPeer(address, FindPeer(address), false);
}

bool UDPConnection::Connect(const IPv4Address& address, uint16_t port) {
    return Connect(SocketAddress(address, port));
}

bool UDPConnection::Connect(const char* hostName, uint16_t port) {
    // A name that does not resolve gives 0.0.0.0, which no connection is made to.
    return Connect(IPv4Address(hostName), port);
}

void UDPConnection::Shutdown() {
    ScopedLock hold(&lock_);
    // Every peer, connected or not, gets a DSC; unlike ForgetPeer, no OnPeerEvent is raised.
    for (const auto& entry : peers_) SendDatagramLiteral(" DSC", *this, socket_, kDISC, entry.first);
    peersDeleted_ += static_cast<uint32_t>(peers_.size());
    peers_.clear();
}

void UDPConnection::Disconnect(const sockaddr_in& address) {
    ScopedLock hold(&lock_);
    PeerState* peer = FindPeer(address);
    // A pending disconnect ignores further calls, so its count is not lowered twice.
    if (!peer || peer->disconnect_time != 0) return;
    // Example: refcount 3 becomes 2 and nothing is sent; refcount 1 or 0 becomes 0 with the
    // disconnect due about a second later.
    if (peer->refcount <= 1) {
        // The once-a-second pass carries the disconnect out. Unwanted from now on, the peer counts among the
        // strangers as their newest.
        peer->refcount = 0;
        peer->disconnect_time = platform::WallSeconds() + 1;
        peer->serial = nextSerial_++;
        // With the newest serial, this peer is trimmed last and survives while kMaxStrangerPeers
        // is above zero.
        TrimStrangers(kMaxStrangerPeers);
    } else {
        --peer->refcount;
    }
}

void UDPConnection::Disconnect(const IPv4Address& address, uint16_t port) {
    Disconnect(SocketAddress(address, port));
}

void UDPConnection::Disconnect(const char* hostName, uint16_t port) {
    // An unresolved name gives 0.0.0.0, which never has a record.
    Disconnect(IPv4Address(hostName), port);
}

bool UDPConnection::Open(uint16_t port) {
    ScopedLock hold(&lock_);
    if (socket_ < 0 && !MakeSocket()) return false;
    const sockaddr_in local = SocketAddress(IPv4Address(), port);
    // A socket binds once, so a second Open on a bound socket fails here.
    return ::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

bool UDPConnection::Send(const void* data, uint32_t length, const IPv4Address& address, uint16_t port) {
    ScopedLock hold(&lock_);
    return SendReliable(data, length, SocketAddress(address, port));
}

bool UDPConnection::Receive(void* buffer, uint32_t& length, IPv4Address& address, uint16_t& port) {
    ScopedLock hold(&lock_);
    // Unreliable messages are always served before reliable ones.
    Channel* channel = !unreliable_.IsEmpty() ? &unreliable_ : !reliable_.IsEmpty() ? &reliable_ : nullptr;
    MessageRecord message;
    if (!channel || !channel->Peek(message)) {
        length = 0;
        return false;
    }
    const uint32_t size = static_cast<uint32_t>(message.payload.size());
    // Example: a 1200-byte message with length 1000 gives false and length 1200; Peek left it
    // queued, and Pop comes only after the check.
    if (length < size || (size > 0 && !buffer)) {
        // Left first in line for a call with a larger buffer.
        length = size;
        return false;
    }
    channel->Pop(message);
    if (size) std::memcpy(buffer, message.payload.data(), size);
    const IPv4Endpoint source = IPv4Endpoint::FromSockAddr(message.address);
    address = source.address;
    port = source.port;
    length = size;
    return true;
}

bool UDPConnection::IsConnected(const sockaddr_in& address) {
    ScopedLock hold(&lock_);
    // A family of 0 asks whether any peer record exists, connected or not.
    if (address.sin_family == 0) return !peers_.empty();
    const PeerState* peer = FindPeer(address);
    return peer && peer->connected;
}

bool UDPConnection::IsConnected(const IPv4Address& address, uint16_t port) {
    return IsConnected(SocketAddress(address, port));
}

bool UDPConnection::TakeConnectedFlag(const IPv4Address& address, uint16_t port) {
    // Read and cleared under the lock, so each completed handshake is reported once.
    ScopedLock hold(&lock_);
    PeerState* peer = FindPeer(SocketAddress(address, port));
    if (!peer) return false;
    const bool flag = peer->reconnected;
    peer->reconnected = false;
    return flag;
}

int UDPConnection::AddToFdSet(fd_set* set) {
    ScopedLock hold(&lock_);
    if (socket_ < 0) return 0;
    // A socket already in the set is not added again or counted.
    if (set && !FD_ISSET(socket_, set)) {
        int held = 0;
        for (int fd = 0; fd < FD_SETSIZE; ++fd)
            if (FD_ISSET(fd, set)) ++held;
        // Every descriptor below FD_SETSIZE is tested; with 64 already held the socket stays out,
        // yet the return is still socket_ + 1.
        if (held < kMaxSocketsInSet) FD_SET(socket_, set);
    }
    return socket_ + 1;
}

void UDPConnection::OnReliableData(const MessageRecord& message) { reliable_.Push(message); }

void UDPConnection::OnUnreliableData(const MessageRecord& message) { unreliable_.Push(message); }

void UDPConnection::OnPeerEvent(const sockaddr_in&, PeerState*) {}

void UDPConnection::OnAcked(CompactSet, const sockaddr_in&) {}

// A subclass overriding DoSelect changes both paths at once.
int UDPConnection::Select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout) {
    return DoSelect(nfds, readfds, writefds, exceptfds, timeout);
}

ssize_t UDPConnection::SendTo(int socket, const void* buffer, size_t length, int flags, const sockaddr* to,
                              socklen_t toLength) {
    return ::sendto(socket, buffer, length, flags, to, toLength);
}

ssize_t UDPConnection::RecvFrom(int socket, void* buffer, size_t length, int flags, sockaddr* from,
                                socklen_t* fromLength) {
    return ::recvfrom(socket, buffer, length, flags, from, fromLength);
}

int UDPConnection::DoSelect(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout) {
    return ::select(nfds, readfds, writefds, exceptfds, timeout);
}

void UDPConnection::SendControl(std::string datagram, uint8_t datagramClass, const sockaddr_in& destination) {
    SendDatagram(datagram, *this, socket_, datagramClass, destination);
}

void UDPConnection::SetLogging(bool on) {
    ScopedLock hold(&lock_);
    // Lines already queued stay there while logging is off.
    log_ = on ? static_cast<std::ostream*>(&queuestream_) : &nullstream_;
}

std::vector<LogLine> UDPConnection::GetLog(uint32_t first) {
    ScopedLock hold(&lock_);
    // Copies are returned, so the thread can append while the caller reads.
    return queuestream_.Lines(first);
}

// Takes no lock of its own; SetLogging changes log_ under lock_.
void UDPConnection::WriteLogLine(const std::string& text) {
    *log_ << text;
    log_->flush();
}

uint32_t UDPConnection::RefCount(const IPv4Address& address, uint16_t port) {
    ScopedLock hold(&lock_);
    const PeerState* peer = FindPeer(SocketAddress(address, port));
    // An unwanted peer and an unknown one both give 0.
    return peer ? peer->refcount : 0;
}

}  // namespace ZELNet
