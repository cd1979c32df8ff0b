#pragma once
// The loopback audio server: a plain UDP socket on 127.0.0.1 that speaks the server side of the audio
// packets with the client engines of the players the room directory holds.
//
// - A NAT keep-alive from a player of the directory registers the sender's address as that player's and is
//   answered (audio-server and game-server names, 16 kHz, the client's codec); others are ignored.
// - Pings are answered; test audio is returned to its sender.
// - Every frame period (60 ms) each registered player is sent one positional-audio message holding the voices
//   of the other players of its room that talked in that period, at most three (the loudest), each on a stream
//   channel of its own and from the talker's direction seen from the listener; muted players are left out and
//   emphasised ones carry their gain. A player alone in its room hears its own voice back as a second talker
//   that circles the listener. Voices are forwarded as the codec bytes they came in; the server never decodes.
// - Every message carries the talker section, with the talkers named through a talker dictionary per
//   listener that follows the listener's confirmations and revert requests. After the last voice of a talk
//   spurt one message without streams marks the silence.
//
// Directions: x and y are the horizontal plane, yaw 0 looks along +y, and yaw grows turning left (towards -x).

#include "foundation/ipv4_endpoint.h"
#include "tools/loopback/peer_log.h"
#include "tools/loopback/room_directory.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace zelpeers {

class AudioServerPeer {
public:
    struct Options {
        uint16_t port = 0;
        std::chrono::milliseconds frame{60};
        // How fast a lone player's echo circles the listener.
        double orbit_degrees_per_second = 40.0;
        // A player alone in its room hears its own voice back; tests whose players join one after the other
        // turn it off, so that nobody hears itself while waiting for the others.
        bool echo_lone_player = true;
        std::string server_name = "loopback-audio";
        std::string game_server_name = "loopback-game";
    };

    struct Counts {
        uint32_t nat = 0;
        uint32_t nat_ignored = 0;
        uint32_t pings = 0;
        uint32_t audio_in = 0;
        uint32_t no_audio_in = 0;
        uint32_t test_audio_returned = 0;
        uint32_t messages_out = 0;  // positional audio, silence markers included
        uint32_t streams_out = 0;
        uint32_t rejected = 0;  // audio from unregistered senders and unknown packets
    };

    // Throws std::runtime_error when 127.0.0.1:port cannot be bound.
    AudioServerPeer(RoomDirectory& directory, Options options, PeerLog log = {});
    explicit AudioServerPeer(RoomDirectory& directory) : AudioServerPeer(directory, Options{}) {}
    ~AudioServerPeer();
    AudioServerPeer(const AudioServerPeer&) = delete;
    AudioServerPeer& operator=(const AudioServerPeer&) = delete;

    uint16_t Port() const { return port_; }
    Counts GetCounts() const;

    // The talker id under which a lone player hears its own voice.
    static uint64_t EchoTalkerId(uint64_t gamePlayerId) { return gamePlayerId ^ (uint64_t{1} << 63); }
    // The direction in degrees (0 to 359) in which `to` lies seen from `from`, 361 at the same spot.
    static uint16_t Bearing(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY);

private:
    struct State;

    void Run();
    void ReceiveAll();
    void HandleDatagram(const std::string& bytes, const IPv4Endpoint& from);
    void SendFrame(std::chrono::steady_clock::time_point now);
    void SendTo(const std::string& bytes, const IPv4Endpoint& to);
    void Report(const std::string& line) const;

    RoomDirectory& directory_;
    Options options_;
    PeerLog log_;
    int socket_ = -1;
    uint16_t port_ = 0;
    std::unique_ptr<State> state_;  // used by the thread alone
    mutable std::mutex countsMutex_;
    Counts counts_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace zelpeers
