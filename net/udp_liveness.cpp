// Pings and the other signs of life between connected peers.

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

}  // namespace ZELNet
