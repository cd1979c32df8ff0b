// The audio-server link: keep-alives, pings, redirects, the once-a-second housekeeping and the statistics.
#include "engine/wend_engine.h"

#include "foundation/clock_time.h"
#include "net/network_socket.h"
#include "platform/clock.h"
#include "protocol/nat.h"
#include "protocol/nat_reply.h"
#include "protocol/ping.h"
#include "protocol/redirect.h"

namespace {

// No host answers on 0.0.0.0/8, a multicast group (224.0.0.0/4), the broadcast address or port 0.
bool CanBeAudioServer(const IPv4Address& address, uint16_t port) {
    const bool thisNetwork = address.a() == 0;
    const bool multicast = address.a() >= 224 && address.a() <= 239;
    const bool broadcast = address.ToU32() == 0xFFFFFFFFu;
    return port != 0 && !thisNetwork && !multicast && !broadcast;
}

}  // namespace

EngineResult WendEngine::SetServer(IPv4Address address, uint16_t port) {
    ScopedLock main(&mainLock_);
    serverAddress_ = address;
    serverPort_ = port;
    encapsulating_ = false;
    return ENGINE_OK;
}

void WendEngine::SetName(const char* name) {
    ScopedLock main(&mainLock_);
    playerName_ = name ? name : "";
    natDue_ = 0;
}

EngineResult WendEngine::SetID(uint64_t playerId, uint16_t gameId) {
    ScopedLock main(&mainLock_);
    playerId_ = gameId != 0 ? playerId | (static_cast<uint64_t>(gameId) << 48) : playerId;
    natDue_ = 0;
    return ENGINE_OK;
}

int32_t WendEngine::SendNat() {
    ScopedLock main(&mainLock_);
    if (playerId_ == kPlayerIdUnset) return -1;
    Packet::Nat nat;
    nat.SetLogger(logger_.get());
    nat.ID = playerId_;
    nat.Name = playerName_;
    nat.Codec = codecId_;
    nat.Rate = config_.transmit_rate;
    nat.StrMax = static_cast<uint8_t>(ChannelDecoders::kMaxChannels);
    nat.StrPref = static_cast<uint8_t>(config_.pref_chans);
    Send(serverAddress_.ToU32(), serverPort_, nat);
    ++natUnanswered_;
    counters_.Count(PacketCounters::OUT_NAT);
    return 0;
}

void WendEngine::SendPing() {
    ScopedLock main(&mainLock_);
    Packet::Ping ping;
    ping.SetLogger(logger_.get());
    ping.timestamp = static_cast<uint32_t>(GetPerfCounterMs());
    Send(serverAddress_.ToU32(), serverPort_, ping);
    ++pingUnanswered_;
    counters_.Count(PacketCounters::OUT_PING);
}

void WendEngine::Housekeeping() {
    ScopedLock main(&mainLock_);
    ScopedLock stats(&statsLock_);
    if (pingUnanswered_ >= config_.ping_count) liveStats_.ping = 9999;
    if (natUnanswered_ >= config_.nat_count) {
        liveStats_.gs_name.clear();
        liveStats_.as_name.clear();
        gsConnected_ = false;
        asConnected_ = false;
        if (previousAddress_.ToU32() != 0 && previousPort_ != 0) {
            serverAddress_ = previousAddress_;
            serverPort_ = previousPort_;
        }
    }
}

void WendEngine::handle_packet(const Packet::NatReply& reply) {
    ScopedLock main(&mainLock_);
    if (playerId_ == kPlayerIdUnset || reply.ID != playerId_) {
        if (logger_) {
            logger_->Error("WendEngine::handle_packet", "NAT reply contains invalid playerid: %llu",
                           static_cast<unsigned long long>(reply.ID));
        }
        return;
    }
    counters_.Count(PacketCounters::IN_NATREPLY);
    natUnanswered_ = 0;
    lastNatReply_ = platform::WallSeconds();
    gsConnected_ = !reply.GsName.empty();
    if (!asConnected_) dictionary_.reset();
    asConnected_ = true;
    ScopedLock stats(&statsLock_);
    liveStats_.gs_name = reply.GsName;
    liveStats_.as_name = reply.ASName;
}

void WendEngine::handle_packet(const Packet::Ping& ping, const sockaddr_in& source) {
    ScopedLock main(&mainLock_);
    counters_.Count(PacketCounters::IN_PING);
    counters_.Count(PacketCounters::OUT_PINGREPLY);
    Packet::PingReply reply;
    reply.SetLogger(logger_.get());
    reply.timestamp = ping.timestamp;
    Send(source, reply);
}

void WendEngine::handle_packet(const Packet::PingReply& reply) {
    ScopedLock main(&mainLock_);
    counters_.Count(PacketCounters::IN_PINGREPLY);
    pingUnanswered_ = 0;
    // The timestamp travels as the low 32 bits of the millisecond counter.
    const int32_t rtt = static_cast<int32_t>(static_cast<uint32_t>(GetPerfCounterMs()) - reply.timestamp);
    if (rtt >= 0) {
        ScopedLock stats(&statsLock_);
        liveStats_.ping = rtt;
    }
}

void WendEngine::handle_packet(const Packet::Redirect& redirect) {
    ScopedLock main(&mainLock_);
    if (redirect.ip == serverAddress_ && redirect.audio_port == serverPort_) return;
    if (!CanBeAudioServer(redirect.ip, redirect.audio_port)) {
        // Redirects are not authenticated: a forged one must at least not send the voice nowhere.
        if (logger_) {
            logger_->Warning("WendEngine::handle_packet", "Redirect to %s:%u refused: not an audio server address\n",
                             redirect.ip.ToString().c_str(), redirect.audio_port);
        }
        return;
    }
    counters_.Count(PacketCounters::IN_REDIR);
    natUnanswered_ = 0;
    previousAddress_ = serverAddress_;
    previousPort_ = serverPort_;
    serverAddress_ = redirect.ip;
    serverPort_ = redirect.audio_port;
    asConnected_ = false;
    SendNat();
}

EngineStats& WendEngine::GetStats(EngineStats& out) {
    {
        ScopedLock stats(&statsLock_);
        out = publishedStats_;
        // Kept beside the statistics so that the owner never waits for the main lock.
        if (hasSocket_) out.local_port = socketPort_;
    }
    if (GetTickMs() - out.output_level_time > 500) {
        for (uint32_t i = 0; i < out.output_level_count && i < out.output_levels.size(); ++i) {
            out.output_levels[i] = 0.0f;
        }
    }
    return out;
}
