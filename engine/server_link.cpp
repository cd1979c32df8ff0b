// The audio-server link: keep-alives, pings, redirects, the once-a-second housekeeping, the sender checks,
// the counters and the statistics.
#include "engine/server_link.h"

#include "engine/due_time.h"
#include "engine/packet_sender.h"
#include "engine/received_types.h"
#include "foundation/clock_time.h"
#include "foundation/logger.h"
#include "foundation/resource_lock.h"
#include "platform/clock.h"
#include "protocol/nat.h"
#include "protocol/nat_reply.h"
#include "protocol/ping.h"
#include "protocol/redirect.h"

#include <algorithm>

namespace {

// No host answers on 0.0.0.0/8, a multicast group (224.0.0.0/4), the broadcast address or port 0.
bool CanBeAudioServer(const IPv4Address& address, uint16_t port) {
    const bool thisNetwork = address.a() == 0;
    const bool multicast = address.a() >= 224 && address.a() <= 239;
    const bool broadcast = address.ToU32() == 0xFFFFFFFFu;
    return port != 0 && !thisNetwork && !multicast && !broadcast;
}

}  // namespace

ServerLink::ServerLink(const AudioConfig& config, Logger* logger, PacketSender& out, ResourceLock& statsLock)
    : config_(config), logger_(logger), out_(out), statsLock_(statsLock) {}

// Sets the target only; the fallback kept by OnRedirect and the unanswered counts are left alone.
void ServerLink::SetServer(IPv4Address address, uint16_t port) {
    server_ = address;
    serverPort_ = port;
}

void ServerLink::SetName(const char* name) {
    // A null name is stored as empty. Each change of name or id zeroes natDue_, the due time
    // TakeDue reads for the NAT schedule.
    name_ = name ? name : "";
    natDue_ = 0;
}

void ServerLink::SetID(uint64_t playerId, uint16_t gameId) {
    // A non-zero game id goes in the top 16 bits, ORed over the player id: player 5 with game 2
    // gives 0x0002000000000005.
    playerId_ = gameId != 0 ? playerId | (static_cast<uint64_t>(gameId) << 48) : playerId;
    natDue_ = 0;
}

bool ServerLink::NatDue(int64_t now) { return TakeDue(now, natDue_, config_.nat_interval); }

bool ServerLink::PingDue(int64_t now) { return TakeDue(now, pingDue_, config_.ping_interval); }

bool ServerLink::HousekeepingDue(int64_t now) { return TakeDue(now, housekeepingDue_, 1); }

int32_t ServerLink::SendNat(uint8_t codecId, uint32_t maxChannels) {
    // Until SetID sets an id other than kPlayerIdUnset, nothing is sent and -1 is returned.
    if (playerId_ == kPlayerIdUnset) return -1;
    Packet::Nat nat;
    nat.SetLogger(logger_);
    nat.ID = playerId_;
    nat.Name = name_;
    nat.Codec = codecId;
    nat.Rate = config_.transmit_rate;
    nat.StrMax = static_cast<uint8_t>(maxChannels);
    nat.StrPref = static_cast<uint8_t>(config_.pref_chans);
    // Send's result is not looked at: every NAT counts as unanswered until a matching reply or an
    // accepted redirect zeroes the count.
    out_.Send(server_.ToU32(), serverPort_, nat);
    ++natUnanswered_;
    counters_.Count(PacketCounters::OUT_NAT);
    return 0;
}

void ServerLink::SendPing() {
    Packet::Ping ping;
    ping.SetLogger(logger_);
    // OnPingReply subtracts the echoed value from the same counter to get the round trip.
    ping.timestamp = static_cast<uint32_t>(GetPerfCounterMs());
    out_.Send(server_.ToU32(), serverPort_, ping);
    ++pingUnanswered_;
    counters_.Count(PacketCounters::OUT_PING);
}

void ServerLink::Housekeeping() {
    ScopedLock stats(&statsLock_);
    // With a ping_count of 3, three pings in a row without a reply show a ping of 9999 until one
    // is answered.
    if (pingUnanswered_ >= config_.ping_count) live_.ping = 9999;
    // natUnanswered_ is not reset here, so the names stay cleared on every pass until a NatReply
    // or an accepted redirect zeroes it. A server remembered from a redirect becomes the target
    // again.
    if (natUnanswered_ >= config_.nat_count) {
        live_.gs_name.clear();
        live_.as_name.clear();
        gsConnected_ = false;
        asConnected_ = false;
        if (previous_.ToU32() != 0 && previousPort_ != 0) {
            server_ = previous_;
            serverPort_ = previousPort_;
        }
    }
}

bool ServerLink::OnNatReply(const Packet::NatReply& reply) {
    // A reply for another id, or any reply while the id is unset, is ignored.
    if (playerId_ == kPlayerIdUnset || reply.ID != playerId_) {
        if (logger_) {
            logger_->Error("WendEngine::handle_packet", "NAT reply contains invalid playerid: %llu",
                           static_cast<unsigned long long>(reply.ID));
        }
        return false;
    }
    counters_.Count(PacketCounters::IN_NATREPLY);
    natUnanswered_ = 0;
    lastNatReply_ = platform::WallSeconds();
    gsConnected_ = !reply.GsName.empty();
    // True only when the link comes up: on the first reply, or on the first after a redirect or a
    // housekeeping drop.
    const bool wasDown = !asConnected_;
    asConnected_ = true;
    ScopedLock stats(&statsLock_);
    live_.gs_name = reply.GsName;
    live_.as_name = reply.ASName;
    return wasDown;
}

void ServerLink::OnPing(const Packet::Ping& ping, const sockaddr_in& source) {
    counters_.Count(PacketCounters::IN_PING);
    counters_.Count(PacketCounters::OUT_PINGREPLY);
    Packet::PingReply reply;
    reply.SetLogger(logger_);
    reply.timestamp = ping.timestamp;
    out_.Send(source, reply);
}

void ServerLink::OnPingReply(const Packet::PingReply& reply) {
    counters_.Count(PacketCounters::IN_PINGREPLY);
    pingUnanswered_ = 0;
    // The timestamp travels as the low 32 bits of the millisecond counter.
    const int32_t rtt = static_cast<int32_t>(static_cast<uint32_t>(GetPerfCounterMs()) - reply.timestamp);
    if (rtt >= 0) {
        ScopedLock stats(&statsLock_);
        live_.ping = rtt;
    }
}

bool ServerLink::OnRedirect(const Packet::Redirect& redirect) {
    // A redirect to the server already in use changes nothing and is not counted.
    if (redirect.ip == server_ && redirect.audio_port == serverPort_) return false;
    if (!CanBeAudioServer(redirect.ip, redirect.audio_port)) {
        // Redirects are not authenticated: a forged one must at least not send the voice nowhere.
        if (logger_) {
            logger_->Warning("WendEngine::handle_packet", "Redirect to %s:%u refused: not an audio server address\n",
                             redirect.ip.ToString().c_str(), redirect.audio_port);
        }
        return false;
    }
    counters_.Count(PacketCounters::IN_REDIR);
    natUnanswered_ = 0;
    // The old server is kept for Housekeeping to fall back to if the new one never replies.
    // Clearing asConnected_ makes the next NatReply report the link as up again.
    previous_ = server_;
    previousPort_ = serverPort_;
    server_ = redirect.ip;
    serverPort_ = redirect.audio_port;
    asConnected_ = false;
    return true;
}

bool ServerLink::SenderAllowed(uint8_t type, bool fromServer, bool peerAudio, const IPv4Endpoint& from,
                               const char* tag) {
    // Packets from the server always pass. From other hosts only ServerOrPeers types pass, and
    // only while peerAudio is set; an unknown type is counted as REJECTED_SENDER.
    if (fromServer) return true;
    const ReceivedType* entry = FindReceivedType(type);
    if (entry && entry->from == ReceivedFrom::ServerOrPeers && peerAudio) return true;
    counters_.Count(entry ? entry->refused : PacketCounters::REJECTED_SENDER);
    if (logger_) {
        logger_->Warning(tag, "Recieved from %s:%u - rejected audio from incorrect server\n",
                         from.address.ToString().c_str(), from.port);
    }
    return false;
}

EngineStats ServerLink::Live() {
    ScopedLock stats(&statsLock_);
    return live_;
}

// Byte totals accumulate in live_ and reach readers through Publish.
void ServerLink::AddNetIn(int32_t bytes) {
    ScopedLock stats(&statsLock_);
    live_.netin += bytes;
}

void ServerLink::AddNetOut(int32_t bytes) {
    ScopedLock stats(&statsLock_);
    live_.netout += bytes;
}

void ServerLink::SetOwnLevel(uint8_t level) {
    const uint32_t now = GetTickMs();
    ScopedLock stats(&statsLock_);
    live_.own_level = level;
    live_.own_level_time = now;
}

void ServerLink::SetCaptureLevels(float level, uint8_t loud) {
    const uint32_t now = GetTickMs();
    ScopedLock stats(&statsLock_);
    live_.capture_level = level;
    live_.loud = loud;
    live_.capture_level_time = now;
}

void ServerLink::ClearInputLevels() {
    ScopedLock stats(&statsLock_);
    live_.own_level = 0;
    live_.capture_level = 0.0f;
    live_.loud = 0;
}

void ServerLink::SetOutputLevels(const float* levels, uint32_t count, uint32_t timeMs) {
    ScopedLock stats(&statsLock_);
    // Levels beyond the capacity of output_levels are dropped.
    const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(live_.output_levels.size()));
    for (uint32_t c = 0; c < n; ++c) live_.output_levels[c] = levels[c];
    live_.output_level_count = n;
    live_.output_level_time = timeMs;
}

uint16_t ServerLink::LocalPort() {
    ScopedLock stats(&statsLock_);
    return live_.local_port;
}

void ServerLink::SetLocalPort(uint16_t port) {
    ScopedLock stats(&statsLock_);
    live_.local_port = port;
}

void ServerLink::SetSocketPort(bool hasSocket, uint16_t port) {
    ScopedLock stats(&statsLock_);
    hasSocket_ = hasSocket;
    socketPort_ = hasSocket ? port : 0;
}

void ServerLink::Publish(bool defaultLaneExists) {
    ScopedLock stats(&statsLock_);
    // Without a default lane, the published copy shows no output levels.
    if (!defaultLaneExists) live_.output_level_count = 0;
    published_ = live_;
}

// Works on the copy made by Publish, so staleness is judged when the statistics are read, not when
// they are published.
EngineStats& ServerLink::GetStats(EngineStats& out) {
    {
        ScopedLock stats(&statsLock_);
        out = published_;
        // Kept beside the statistics so that the owner never waits for the main lock.
        if (hasSocket_) out.local_port = socketPort_;
    }
    const uint32_t now = GetTickMs();
    // Output levels older than 500 ms read as zero: stamped at 1000 and read at 1600, they are 600
    // ms old. The subtraction wraps with the millisecond clock.
    if (now - out.output_level_time > 500) {
        for (uint32_t i = 0; i < out.output_level_count && i < out.output_levels.size(); ++i) {
            out.output_levels[i] = 0.0f;
        }
    }
    // A microphone that stopped delivering, a paused engine or a test playing back refresh neither.
    if (now - out.own_level_time > kLevelHoldMs) out.own_level = 0;
    if (now - out.capture_level_time > kLevelHoldMs) {
        out.capture_level = 0.0f;
        out.loud = 0;
    }
    return out;
}
