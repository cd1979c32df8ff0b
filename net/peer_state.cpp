/*
 * Returns a peer's exchange to the numbering of a new PeerState, with every sequence counter at 0
 * and nothing queued.
 */
#include "net/peer_state.h"

namespace ZELNet {

void PeerState::Clear() {
    waiting.clear();
    sending.clear();
    waiting_set = CompactSet();
    sending_set = CompactSet();
    confirms = CompactSet();
    sent = CompactSet();
    remote_confirmed = CompactSet();
    big_packet.clear();
    disconnect_time = 0;
    ping_index = 0;
    recvd_paks = 0;
    send_seq = 0;
    recv_seq = 0;
    next_to_report = 0;
}

}  // namespace ZELNet
