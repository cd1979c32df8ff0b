// The disconnect exchange: a peer nobody wants any more is asked to let go (DISCREQ), and both ends drop
// their keys and, some seconds later, the record.

#include "net/datagram.h"
#include "net/udp_connection.h"
#include "platform/clock.h"

namespace ZELNet {

void UDPConnection::HandleDiscReq(const unsigned char* data, size_t length, const sockaddr_in& from,
                                  PeerState* peer) {
    if (!peer) {
        SendDatagramLiteral(" DSC", *this, socket_, kDISC, from);
        return;
    }
    const bool wantsReply = DisconnectWantsReply(data, length);
    if (peer->refcount > 0) {
        // We still want the peer: a request is only a sign of life; an answer means the other end let go.
        if (wantsReply) {
            if (peer->retrys > 0) --peer->retrys;
            return;
        }
        peer->connected = false;
        if (!peer->WFA) ResetPeer(from, peer);
        OnPeerEvent(from, peer);
        return;
    }
    const int64_t now = platform::WallSeconds();
    if (peer->sent.Count() > 0) {
        // Our own datagrams are still unacknowledged: the once-a-second pass asks again when they are.
        if (peer->disconnect_time == 0) peer->disconnect_time = now + 1;
        OnPeerEvent(from, peer);
        return;
    }
    if (wantsReply) SendControl(MakeDisconnectRequest(false), kDISCREQ, from);
    peer->Clear();
    NewKeyPair(*peer);
    peer->connected = false;
    peer->disconnect_time = now + 10;
    OnPeerEvent(from, peer);
}

void UDPConnection::HandleDisc(const unsigned char* data, size_t length, const sockaddr_in& from, PeerState* peer) {
    if (!MatchesLiteral(data, length, "DSC")) return;
    if (!peer) {
        OnPeerEvent(from, nullptr);
        return;
    }
    peer->Clear();
    peer->retrys = 0;
    peer->connected = false;
    if (peer->refcount > 0)
        NewKeyPair(*peer);  // the once-a-second probes try to win the peer back
    else
        peer->disconnect_time = platform::WallSeconds() + 2;
    OnPeerEvent(from, peer);
}

}  // namespace ZELNet
