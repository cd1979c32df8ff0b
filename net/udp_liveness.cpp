// Pings and the other signs of life between peers.

#include "foundation/clock_time.h"
#include "net/datagram.h"
#include "net/udp_connection.h"

namespace ZELNet {

void UDPConnection::HandlePng(const unsigned char* data, size_t length, const sockaddr_in& from, PeerState* peer) {
    if (length < 3 || !peer) return;
    const uint8_t counter = data[1];
    const uint8_t pingIndex = data[2];
    if (counter > peer->conn_count) {
        // The other end is on a later connection: catch up and start over from there.
        if (!peer->connected) peer->conn_count = counter;
        ResetPeer(from, peer);
        return;
    }
    if (peer->connected && counter == peer->conn_count) SendControl(MakePingAnswer(pingIndex), kPAK, from);
}

void UDPConnection::HandlePak(const unsigned char* data, size_t length, const sockaddr_in& from, PeerState* peer) {
    if (length < 2 || !peer) return;
    const uint8_t pingIndex = data[1];
    const auto it = peer->ping_sent_time.find(pingIndex);
    // An answer to a ping from before a reset changes no figure, but still shows the peer is alive.
    if (it != peer->ping_sent_time.end()) {
        const uint32_t roundTrip = GetTickMs() - it->second;
        if (roundTrip > peer->ping_max) peer->ping_max = roundTrip;
        peer->ping_time = (peer->ping_time * peer->recvd_paks + roundTrip) / (peer->recvd_paks + 1);
        ++peer->recvd_paks;
        peer->ping_sent_time.erase(it);
    }
    peer->retrys = 0;
    OnPeerEvent(from, peer);
}

void UDPConnection::HandleCont(const sockaddr_in& from, PeerState* peer) {
    if (!peer) {
        ResetAddress(from);
        return;
    }
    if (peer->connected) {
        peer->disconnect_time = 0;
        if (peer->retrys > 0) --peer->retrys;
        return;
    }
    if (!peer->WFA) ResetPeer(from, peer);
}

void UDPConnection::HandleProbe(const sockaddr_in& from, PeerState* peer) {
    if (peer && peer->refcount > 0) {
        SendControl(MakeZeroByteDatagram(), kCONT, from);
        if (peer->retrys > 0) --peer->retrys;
        return;
    }
    SendControl(MakeZeroByteDatagram(), kECHO, from);
}

void UDPConnection::HandleEcho(const sockaddr_in& from, PeerState* peer) {
    if (peer && peer->refcount > 0 && !peer->connected) SendHello(peer, kCON, from);
}

}  // namespace ZELNet
