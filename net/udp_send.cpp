// The send side: reliable messages queued, sent within the pass's budget and retransmitted until
// acknowledged; unreliable messages sent once.

#include "net/datagram.h"
#include "net/sequence_walk.h"
#include "net/udp_connection.h"

#include <vector>

namespace ZELNet {

int32_t UDPConnection::RetransmitTicksForPing(const PeerState* peer) {
    if (!peer || peer->ping_time == PeerState::kUnknownPingTime) return 10;
    // ceil(2 * round trip / 100 ms) + 1, within 1 to 20 ticks.
    const int64_t ticks = (2 * int64_t{peer->ping_time} + 99) / 100 + 1;
    return static_cast<int32_t>(ticks > 20 ? 20 : ticks < 1 ? 1 : ticks);
}

bool UDPConnection::SendReliable(const void* data, uint32_t length, const sockaddr_in& destination) {
    ScopedLock hold(&lock_);
    PeerState* peer = FindPeer(destination);
    if (!peer || !peer->connected || peer->shared_secret.empty()) return false;
    if (length > kMaxReliableMessage || (length > 0 && !data)) return false;
    const std::vector<Chunk> chunks = PlanChunks(length);
    if (chunks.empty()) return true;
    // More than 65535 datagrams unacknowledged would put a new one on the number of an old one.
    for (size_t i = 0; i < chunks.size(); ++i)
        if (peer->sending_set.Contains(static_cast<uint16_t>(peer->send_seq + i))) return false;

    std::vector<std::string> datagrams(chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
        const uint16_t sequence = static_cast<uint16_t>(peer->send_seq + i);
        if (!MakeDataDatagram(chunks[i].datagramClass, static_cast<const char*>(data) + chunks[i].offset,
                              chunks[i].size, sequence, peer->conn_count, peer->send_cipher, *crc_,
                              peer->shared_secret, datagrams[i])) {
            // The key stream has moved on without the other end: only new keys put both in step again.
            ResetPeer(destination, peer);
            return false;
        }
    }
    for (size_t i = 0; i < chunks.size(); ++i) {
        OutgoingRecord& record = peer->sending[peer->send_seq];
        record.destination = CanonicalAddress(destination);
        record.datagram = std::move(datagrams[i]);
        record.count = 1;
        record.timer = RetransmitTicksForPing(peer) + 1;
        record.datagramClass = chunks[i].datagramClass;
        peer->sending_set.Insert(peer->send_seq);
        ++peer->send_seq;
    }
    FlushSendWindow(peer, destination);
    return true;
}

void UDPConnection::FlushSendWindow(PeerState* peer, const sockaddr_in&) {
    if (!peer || peer->sending.empty() || peer->free_send_spots <= 0) return;
    // Oldest first across the wrap: the peer delivers in order, so a newer datagram sent ahead of an older
    // one only waits at the other end.
    const CompactSet unsent = peer->sending_set.Difference(peer->sent);
    WalkFrom(unsent, peer->send_seq, [&](uint16_t v) {
        if (peer->free_send_spots <= 0) return false;
        const auto it = peer->sending.find(v);
        if (it == peer->sending.end()) {
            peer->sending_set.Erase(v);
            return true;
        }
        OutgoingRecord& record = it->second;
        if (record.timer < 1) record.timer = RetransmitTicksForPing(peer);
        peer->sent.Insert(v);
        --peer->free_send_spots;
        SendDatagram(record.datagram, *this, socket_, record.datagramClass, record.destination);
        return true;
    });
}

void UDPConnection::SendAcknowledgements(PeerState& peer, const sockaddr_in& address) {
    if (!peer.GPTT) return;
    SendControl(MakeAckSet(peer.confirms), kSEQ, address);
    peer.GPTT = false;
}

void UDPConnection::Retransmit(PeerState& peer, const sockaddr_in& address) {
    if (peer.sent.Count() == 0) {
        FlushSendWindow(&peer, address);
        return;
    }
    // Numbers acknowledged since the last pass.
    peer.sent.IntersectWith(peer.sending_set);
    std::vector<uint16_t> stale;
    // Oldest first across the wrap, so a budget that runs out holds back the newest.
    WalkFrom(peer.sent, peer.send_seq, [&](uint16_t v) {
        const auto it = peer.sending.find(v);
        if (it == peer.sending.end() || it->second.datagram.empty()) {
            stale.push_back(v);
            return true;
        }
        OutgoingRecord& record = it->second;
        if (--record.timer >= 1) return true;
        if (peer.free_send_spots <= 0) return false;
        --peer.free_send_spots;
        SealDataDatagram(record.datagram, *crc_, peer.shared_secret);
        SendDatagram(record.datagram, *this, socket_, record.datagramClass, record.destination);
        ++record.count;
        // The wait grows with every retransmission; a dead peer is caught by the ping timeout.
        record.timer = RetransmitTicksForPing(&peer) * record.count;
        return true;
    });
    for (const uint16_t v : stale) peer.sent.Erase(v);
    FlushSendWindow(&peer, address);
}

bool UDPConnection::SendUnreliable(const std::string& message, PeerState* peer, const sockaddr_in& destination) {
    // A longer datagram is never received.
    if (!peer || message.size() + 1 > kMaxDatagram) return false;
    // The budget is drawn on but never holds an unreliable message back.
    if (peer->free_send_spots > 0) --peer->free_send_spots;
    std::string datagram = kPlaceholder + message;
    SendDatagram(datagram, *this, socket_, kUNRELIABLE, destination);
    return true;
}

bool UDPConnection::SendUnreliable(const void* data, uint32_t length, const sockaddr_in& address) {
    ScopedLock hold(&lock_);
    if ((length > 0 && !data) || length + size_t{1} > kMaxDatagram) return false;
    const std::string message = length ? std::string(static_cast<const char*>(data), length) : std::string();
    return SendUnreliable(message, FindPeer(address), address);
}

bool UDPConnection::SendUnreliableTo(const void* data, uint32_t length, const IPv4Address& address,
                                     uint16_t port) {
    return SendUnreliable(data, length, SocketAddress(address, port));
}

}  // namespace ZELNet
