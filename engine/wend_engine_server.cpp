// The audio-server operations, as the link part carries them out under the engine's locks.
#include "engine/wend_engine.h"

#include "protocol/nat_reply.h"

EngineResult WendEngine::SetServer(IPv4Address address, uint16_t port) {
    ScopedLock main(&mainLock_);
    link_.SetServer(address, port);
    // Choosing a server turns encapsulation off.
    encapsulating_ = false;
    return ENGINE_OK;
}

void WendEngine::SetName(const char* name) {
    ScopedLock main(&mainLock_);
    link_.SetName(name);
}

EngineResult WendEngine::SetID(uint64_t playerId, uint16_t gameId) {
    ScopedLock main(&mainLock_);
    link_.SetID(playerId, gameId);
    return ENGINE_OK;
}

int32_t WendEngine::SendNat() {
    ScopedLock main(&mainLock_);
    // The NAT request carries the sender's codec id and the channel limit of the decoders.
    return link_.SendNat(sender_.CodecId(), ChannelDecoders::kMaxChannels);
}

void WendEngine::SendPing() {
    ScopedLock main(&mainLock_);
    link_.SendPing();
}

void WendEngine::Housekeeping() {
    ScopedLock main(&mainLock_);
    link_.Housekeeping();
}

void WendEngine::handle_packet(const Packet::NatReply& reply) {
    ScopedLock main(&mainLock_);
    // The first reply after the link was lost starts the talker dictionary again.
    if (link_.OnNatReply(reply)) talkers_.Dictionary().reset();
}

void WendEngine::handle_packet(const Packet::Ping& ping, const sockaddr_in& source) {
    ScopedLock main(&mainLock_);
    link_.OnPing(ping, source);
}

void WendEngine::handle_packet(const Packet::PingReply& reply) {
    ScopedLock main(&mainLock_);
    link_.OnPingReply(reply);
}

void WendEngine::handle_packet(const Packet::Redirect& redirect) {
    ScopedLock main(&mainLock_);
    // A redirect the link accepts is followed at once by a NAT request to the new server.
    // `SendNat` takes the main lock again inside this one, as nested calls do throughout the
    // engine.
    if (link_.OnRedirect(redirect)) SendNat();
}

// Takes no main lock; the link part fills `out` and its result is returned.
EngineStats& WendEngine::GetStats(EngineStats& out) { return link_.GetStats(out); }
