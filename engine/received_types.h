#pragma once
// The audio-server packet types the engine takes in. For each: the packet class it is built as (which picks
// the handler), who may send it, whether it may come inside a capsule, what a refused one counts as, and its
// debug line. The engine's dispatch and the link's sender check both read this one table.

#include "engine/engine_stats.h"

#include <cstdint>

// The class a received type is built as; the engine hands it to that class's handle_packet.
enum class ReceivedHandler : uint8_t {
    Audio,
    DummyAudio,
    TestAudio,
    AudioPos,
    AudioMono,
    Ping,
    PingReply,
    NatReply,
    Redirect,
};

enum class ReceivedFrom : uint8_t {
    Server,         // the audio server only
    ServerOrPeers,  // also any host while players' voices come straight from peers (peer-to-peer, loopback)
};

struct ReceivedType {
    uint8_t type;
    ReceivedHandler handler;
    ReceivedFrom from;
    bool inCapsule;                    // may come back from the game inside a capsule
    PacketCounters::Counter refused;   // counted when a host that may not send it does
    const char* debugLine;
};

// The entry of a type byte; null for a type the engine does not take.
const ReceivedType* FindReceivedType(uint8_t type);
