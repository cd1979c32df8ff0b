#pragma once
// What the UDP connection knows about one remote endpoint. Touched only under the connection's lock.

#include "foundation/stream_cipher_host.h"
#include "net/compact_set.h"
#include "net/message_record.h"

#include <netinet/in.h>

#include <cstdint>
#include <list>
#include <map>
#include <string>

namespace ZELNet {

// A reliable datagram kept until the peer acknowledges it.
struct OutgoingRecord {
    sockaddr_in destination{};
    std::string datagram;  // complete, header byte included, body already encrypted
    int32_t count = 0;     // transmissions so far
    int32_t timer = 0;     // 100-ms ticks until the next transmission
    uint8_t datagramClass = 0;
};

struct PeerState {
    static constexpr uint32_t kUnknownPingTime = 9999;

    int8_t retrys = 0;  // pings sent without a sign of life
    bool connected = false;
    bool reconnected = false;  // a handshake completed since the user last asked
    int64_t disconnect_time = 0;  // wall-clock seconds a pending disconnect falls due; 0 for none
    uint16_t send_seq = 0;
    uint16_t recv_seq = 0;
    uint16_t next_to_report = 0;
    uint32_t refcount = 0;
    int32_t free_send_spots = 0;
    uint32_t recent_hash_fails = 0;
    bool WFA = false;   // waiting for ACK
    bool SRC = false;   // sent RST or CON in this 100-ms pass
    bool SNPT = false;  // skip next ping time
    bool GPTT = false;  // got packet, to tell
    uint8_t ping_index = 0;
    std::map<uint8_t, uint32_t> ping_sent_time;  // ping index -> millisecond tick
    uint32_t ping_time = kUnknownPingTime;
    uint32_t ping_max = 0;
    uint32_t recvd_paks = 0;
    uint8_t conn_count = 0;

    std::map<uint16_t, MessageRecord> waiting;  // received, not yet delivered (still encrypted)
    std::map<uint16_t, OutgoingRecord> sending;
    CompactSet waiting_set;
    CompactSet sending_set;
    CompactSet confirms;          // received, to acknowledge
    CompactSet sent;              // sent at least once, not yet acknowledged
    CompactSet remote_confirmed;  // acknowledged by the peer, not yet reported
    std::list<MessageRecord> big_packet;  // fragments of the long message being reassembled

    std::string own_private_key;
    std::string own_public_key;
    std::string remote_public_key;
    std::string shared_secret;

    Crypto::StreamCipherHostImpl send_cipher;
    Crypto::StreamCipherHostImpl recv_cipher;

    // Order of creation in the connection's table, renewed when the last user lets go of the peer: among
    // the peers nobody wants, the lowest has been unwanted longest.
    uint64_t serial = 0;

    // Empties the queues, the sets and the fragments and restarts the numbering; flags, counters, ping
    // figures, keys and ciphers stay.
    void Clear();
};

}  // namespace ZELNet
