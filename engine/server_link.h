#pragma once
// The link to one audio server: its address (and the one before a redirect), who the player is, the NAT
// keep-alives and pings with their schedules, the replies and redirects, the once-a-second housekeeping that
// falls back to the previous server, the check of where received datagrams come from, the packet counters
// and the statistics the owner reads.
//
// Guarded by the engine's main lock (see wend_engine.h), except the statistics and the socket's port, which
// the stats lock it is handed guards: the owner reads them without waiting for the main lock.

#include "engine/audio_config.h"
#include "engine/engine_stats.h"
#include "foundation/ipv4_address.h"
#include "foundation/ipv4_endpoint.h"

#include <netinet/in.h>

#include <cstdint>
#include <string>

class Logger;
class PacketSender;
class ResourceLock;
namespace Packet {
class NatReply;
class Ping;
class PingReply;
class Redirect;
}  // namespace Packet

class ServerLink {
public:
    static constexpr uint64_t kPlayerIdUnset = ~uint64_t{0};
    // A level that no frame has set for this long reads 0: nothing is captured or sent. Frames come every 60 ms
    // and the tick every 30 ms, so a delivering microphone refreshes it well within.
    static constexpr uint32_t kLevelHoldMs = 200;

    ServerLink(const AudioConfig& config, Logger* logger, PacketSender& out, ResourceLock& statsLock);

    void SetServer(IPv4Address address, uint16_t port);
    IPv4Address Server() const { return server_; }
    uint16_t ServerPort() const { return serverPort_; }
    IPv4Address PreviousServer() const { return previous_; }
    uint16_t PreviousPort() const { return previousPort_; }
    // Who the player is; either change sends a keep-alive at the next tick.
    void SetName(const char* name);
    const std::string& Name() const { return name_; }
    // With a game id, the player id ORed with the game id shifted 48 bits up.
    void SetID(uint64_t playerId, uint16_t gameId);
    uint64_t PlayerId() const { return playerId_; }
    bool GsConnected() const { return gsConnected_; }
    bool AsConnected() const { return asConnected_; }
    uint32_t NatUnanswered() const { return natUnanswered_; }

    // The schedules, on the wall clock in seconds: each is true when its time came (or the clock went back)
    // and sets the next time.
    bool NatDue(int64_t now);
    bool PingDue(int64_t now);
    bool HousekeepingDue(int64_t now);
    // The next tick sends a keep-alive.
    void KeepAliveNow() { natDue_ = 0; }

    // A keep-alive with the capture codec and the channel counts: 0, or -1 while no player id is set.
    int32_t SendNat(uint8_t codecId, uint32_t maxChannels);
    void SendPing();
    // Ping 9999 after unanswered pings; after unanswered keep-alives, not connected and back to the
    // previous server when there is one.
    void Housekeeping();

    // A reply for this player connects; true when the link was not connected before (the talker dictionary
    // starts again then).
    bool OnNatReply(const Packet::NatReply& reply);
    // Answers the ping to where it came from.
    void OnPing(const Packet::Ping& ping, const sockaddr_in& source);
    void OnPingReply(const Packet::PingReply& reply);
    // True when the link moved to the redirect's server; the caller then sends a keep-alive there.
    bool OnRedirect(const Packet::Redirect& redirect);

    bool FromServer(const IPv4Endpoint& from) const { return from.address == server_ && from.port == serverPort_; }
    // Whether a datagram of this type from a host other than the server may be handled, as the received-type
    // table says: some only when players' voices come straight from peers (peerAudio). A refused one is
    // counted under the table's counter (the sender counter for a type it lacks) and logged.
    bool SenderAllowed(uint8_t type, bool fromServer, bool peerAudio, const IPv4Endpoint& from, const char* tag);

    PacketCounters& Counters() { return counters_; }
    const PacketCounters& Counters() const { return counters_; }
    void Count(PacketCounters::Counter counter, uint32_t n = 1) { counters_.Count(counter, n); }
    uint32_t Counted(PacketCounters::Counter counter) const { return counters_.counts[counter]; }

    // Statistics, each under the stats lock.
    EngineStats Live();
    void AddNetIn(int32_t bytes);
    void AddNetOut(int32_t bytes);
    void SetOwnLevel(uint8_t level);
    void SetCaptureLevels(float level, uint8_t loud);
    // No microphone: no own level, capture level or loud flag.
    void ClearInputLevels();
    void SetOutputLevels(const float* levels, uint32_t count, uint32_t timeMs);
    uint16_t LocalPort();
    void SetLocalPort(uint16_t port);
    // The port the voice socket is bound to, beside the statistics; 0 and no port without a socket.
    void SetSocketPort(bool hasSocket, uint16_t port);
    // The tick's copy of the live statistics for the owner; without a default lane the output levels go.
    void Publish(bool defaultLaneExists);
    // The published copy with the socket's port; output levels older than half a second read 0, and so do the own
    // level, the capture level and the loud flag older than kLevelHoldMs.
    EngineStats& GetStats(EngineStats& out);

private:
    const AudioConfig& config_;
    Logger* logger_;
    PacketSender& out_;
    ResourceLock& statsLock_;

    IPv4Address server_;
    uint16_t serverPort_ = 0;
    IPv4Address previous_;
    uint16_t previousPort_ = 0;
    std::string name_;
    uint64_t playerId_ = kPlayerIdUnset;
    bool gsConnected_ = false;
    bool asConnected_ = false;
    int64_t lastNatReply_ = 0;  // s
    int64_t natDue_ = 0;
    int64_t pingDue_ = 0;
    int64_t housekeepingDue_ = 0;
    uint32_t natUnanswered_ = 0;
    uint32_t pingUnanswered_ = 0;
    PacketCounters counters_;

    EngineStats live_;       // stats lock
    EngineStats published_;  // stats lock
    bool hasSocket_ = false;  // stats lock
    uint16_t socketPort_ = 0;  // stats lock
};
