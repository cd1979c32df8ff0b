// The receive side of reliable and unreliable data, and the acknowledgement sets that empty the send queue.

#include "net/datagram.h"
#include "net/sequence_number.h"
#include "net/sequence_walk.h"
#include "net/udp_connection.h"

#include <vector>

namespace ZELNet {

namespace {

// Datagrams further ahead of the next expected number than this are dropped (and acknowledged again).
constexpr int32_t kReceiveWindow = 20000;
// Keyed-CRC failures in a row after which the peer is reset.
constexpr uint32_t kHashFailsBeforeReset = 5;
// Numbers kept in the acknowledgement set behind the next expected one.
constexpr uint32_t kConfirmsKept = 1000;
// Timers halved per acknowledgement set, for numbers it passed over.
constexpr int kTimersHalved = 5;

size_t FragmentBytes(const std::list<MessageRecord>& fragments) {
    size_t bytes = 0;
    for (const MessageRecord& f : fragments) bytes += f.payload.size();
    return bytes;
}

}  // namespace

void UDPConnection::HandleData(uint8_t datagramClass, const unsigned char* data, size_t length,
                               const sockaddr_in& from, PeerState* peer) {
    if (!peer || peer->shared_secret.empty() || !peer->connected) return;
    if (datagramClass == kUNRELIABLE) {
        OnUnreliableData(MessageRecord{from, std::string(reinterpret_cast<const char*>(data) + 1, length - 1)});
        return;
    }
    if (!VerifyDataDatagram(data, length, *crc_, peer->shared_secret)) {
        if (++peer->recent_hash_fails >= kHashFailsBeforeReset && !peer->SRC) {
            ResetPeer(from, peer);
            peer->recent_hash_fails = 0;
        }
        return;
    }
    if (DataCounter(data, length) != peer->conn_count) return;
    const uint16_t sequence = DataSequence(data, length);
    // Modulo 65536, so that reordering and late duplicates across the wrap look like what they are.
    const int32_t ahead = SequenceDistance(peer->recv_seq, sequence);
    if (ahead < 0 || ahead > kReceiveWindow || (ahead > 0 && peer->waiting_set.Contains(sequence))) {
        // Old, duplicate or far ahead: tell the peer again what has arrived.
        peer->GPTT = true;
        return;
    }
    peer->waiting[sequence] = MessageRecord{from, DataPayload(data, length)};
    peer->waiting_set.Insert(sequence);
    peer->confirms.Insert(sequence);
    peer->GPTT = true;
    peer->recent_hash_fails = 0;
    if (ahead == 0) {
        peer->retrys = 0;
        DeliverInOrder(peer, from);
    }
}

void UDPConnection::DeliverInOrder(PeerState* peer, const sockaddr_in& from) {
    while (!peer->waiting.empty()) {
        const uint16_t next = peer->recv_seq;
        if (!peer->waiting_set.Contains(next)) return;
        const auto it = peer->waiting.find(next);
        if (it == peer->waiting.end()) {
            peer->waiting_set.Erase(next);
            return;
        }
        MessageRecord message = std::move(it->second);
        peer->waiting.erase(it);
        peer->waiting_set.Erase(next);
        peer->recv_seq = static_cast<uint16_t>(next + 1);
        // Decrypted only now, so the receive key stream is used strictly in sequence order.
        std::string& payload = message.payload;
        if (!payload.empty() && !peer->recv_cipher.Process(payload.data(), payload.data(), payload.size())) {
            ResetPeer(from, peer);
            return;
        }
        if (peer->confirms.Count() > kConfirmsKept)
            peer->confirms.Erase(static_cast<uint16_t>(next - (kConfirmsKept + 1)));
        const uint8_t innerClass = InnerClass(payload);
        if (HandleFragment(innerClass, peer, message, from)) continue;
        if (innerClass != kPACKET) {
            ResetPeer(from, peer);
            return;
        }
        payload.erase(0, 1);
        OnReliableData(message);
    }
}

bool UDPConnection::HandleFragment(uint8_t innerClass, PeerState* peer, MessageRecord& message,
                                   const sockaddr_in& source) {
    if (message.payload.empty()) return false;
    const bool open = !peer->big_packet.empty();
    const bool fragment = innerClass == kBIGSTART || innerClass == kBIGCONT || innerClass == kBIGEND;
    if (!fragment) {
        if (!open) return false;
        ResetPeer(source, peer);  // a whole message inside a long one
        return true;
    }
    if (open != (innerClass != kBIGSTART)) {
        ResetPeer(source, peer);  // a start inside a long message, or a continuation without a start
        return true;
    }
    if (FragmentBytes(peer->big_packet) + message.payload.size() - 1 > kMaxReliableMessage) {
        WriteLogLine("Reliable message from " + AddressText(source) + " longer than " +
                std::to_string(kMaxReliableMessage) + " bytes; peer reset");
        ResetPeer(source, peer);
        return true;
    }
    message.payload.erase(0, 1);
    peer->big_packet.push_back(std::move(message));
    if (innerClass == kBIGEND) {
        MessageRecord whole{source, std::string()};
        whole.payload.reserve(FragmentBytes(peer->big_packet));
        for (const MessageRecord& f : peer->big_packet) whole.payload += f.payload;
        peer->big_packet.clear();
        OnReliableData(whole);
    }
    return true;
}

void UDPConnection::HandleSeq(const unsigned char* data, size_t length, const sockaddr_in& from,
                              PeerState* peer) {
    if (!peer) return;
    CompactSet acknowledged;
    try {
        acknowledged = CompactSet(data + 1, static_cast<uint32_t>(length - 1));
    } catch (const CompactSet::Exception&) {
        return;
    }
    const CompactSet newly = acknowledged.Intersection(peer->sending_set);
    for (const uint16_t v : newly) peer->sending.erase(v);
    peer->remote_confirmed.AddAll(newly);
    peer->sending_set.RemoveAll(newly);
    if (peer->retrys > 0) --peer->retrys;

    // Runs are reported in order, each from the first number not yet reported, across the wrap.
    const CompactSet run = RunFrom(peer->remote_confirmed, peer->next_to_report);
    if (run.Count() > 0) {
        peer->remote_confirmed.RemoveAll(run);
        peer->next_to_report = static_cast<uint16_t>(peer->next_to_report + run.Count());
        OnAcked(run, from);
    }

    // Numbers still unacknowledged that are older than the newest one just acknowledged were probably lost:
    // go again sooner, oldest first.
    if (newly.Count() == 0 || peer->sending_set.Count() == 0) return;
    const uint16_t origin = peer->send_seq;
    const uint16_t newest = PlaceFrom(origin, LastFrom(newly, origin));
    int halved = 0;
    WalkFrom(peer->sending_set, origin, [&](uint16_t v) {
        if (halved == kTimersHalved || PlaceFrom(origin, v) > newest) return false;
        const auto it = peer->sending.find(v);
        if (it != peer->sending.end()) {
            it->second.timer /= 2;
            ++halved;
        }
        return true;
    });
}

}  // namespace ZELNet
