// The receive path: one datagram at a time, classified by its header and handed to its handler.

#include "net/datagram.h"
#include "net/udp_connection.h"

namespace ZELNet {

// Reads at most one datagram; returns true whenever one was taken off the socket, even if it is
// then ignored, so callers can loop until it returns false to drain everything waiting.
bool UDPConnection::ReceiveOne() {
    ScopedLock hold(&lock_);
    if (socket_ < 0) return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    timeval noWait{0, 0};
    // A zero timeout turns select into a poll, so this never blocks while the lock is held.
    if (DoSelect(socket_ + 1, &readable, nullptr, nullptr, &noWait) <= 0 || !FD_ISSET(socket_, &readable))
        return false;
    // One byte more than the largest datagram, so a longer one shows itself and is dropped.
    unsigned char buffer[kMaxDatagram + 1];
    sockaddr_in source{};
    socklen_t sourceLength = sizeof source;
    const ssize_t received =
        RecvFrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&source), &sourceLength);
    if (received <= 0) return false;
    const size_t length = static_cast<size_t>(received);
    // Non-IPv4 or truncated source addresses are consumed and ignored, but still return true so
    // draining continues.
    if (source.sin_family != AF_INET || sourceLength < sizeof source) return true;
    const sockaddr_in from = CanonicalAddress(source);
    // The peer may be null for an unknown sender; each handler decides how to answer a stranger.
    PeerState* peer = FindPeer(from);

    const Arrival arrival = ClassifyDatagram(buffer, length);
    switch (arrival.kind) {
        case Arrival::kControl:
            // Control handlers get the bytes after the header offset, while data handlers get the
            // whole datagram.
            HandleControl(arrival.datagramClass, buffer + arrival.offset, length - arrival.offset, from, peer);
            break;
        case Arrival::kReliable:
        case Arrival::kUnreliable:
            HandleData(arrival.datagramClass, buffer, length, from, peer);
            break;
        case Arrival::kDrop:
            break;
    }
    return true;
}

void UDPConnection::HandleControl(uint8_t datagramClass, const unsigned char* data, size_t length,
                                  const sockaddr_in& from, PeerState* peer) {
    // An empty control payload is dropped before any handler reads its first byte.
    if (length == 0) return;
    switch (datagramClass) {
        case kCON: HandleCon(data, length, from, peer); break;
        case kACK: HandleAck(data, length, from, peer); break;
        case kRST: HandleRst(data, length, from, peer); break;
        case kPNG: HandlePng(data, length, from, peer); break;
        case kPAK: HandlePak(data, length, from, peer); break;
        case kSEQ: HandleSeq(data, length, from, peer); break;
        case kDISCREQ: HandleDiscReq(data, length, from, peer); break;
        case kDISC: HandleDisc(data, length, from, peer); break;
        case kCONT: HandleCont(from, peer); break;
        case kPROBE: HandleProbe(from, peer); break;
        case kECHO: HandleEcho(from, peer); break;
        default: break;
    }
}

}  // namespace ZELNet
