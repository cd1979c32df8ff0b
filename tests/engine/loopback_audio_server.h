#pragma once
// A loopback audio server for the end-to-end tests, on 127.0.0.1: it answers every NAT keep-alive with a
// reply that names a game server (so the client sends its voice) and forwards each client's voice frames to
// every other client it has heard from, as mono audio in one stream. Pump handles what has arrived; it is
// driven by the test's loop, so no thread of its own runs.

#include "protocol/audio_mono.h"
#include "protocol/audio_packet.h"
#include "protocol/nat.h"
#include "protocol/nat_reply.h"
#include "tests/engine/engine_rig.h"

#include <cstdint>
#include <map>
#include <string>

namespace zeltest {

class LoopbackAudioServer {
public:
    uint16_t Port() const { return peer_.port(); }
    int NatCount() const { return nats_; }
    int ForwardedCount() const { return forwarded_; }

    // Handles every datagram waiting.
    void Pump() {
        for (TestPeer::Datagram& d : peer_.TakeWithSenders()) Handle(std::move(d.bytes), d.from_port);
    }

private:
    void Handle(std::string bytes, uint16_t sender) {
        try {
            const uint8_t type = Packet::Packet::PeekType(bytes, false);
            if (type == Packet::Nat::kType) {
                Packet::Nat nat(std::move(bytes));
                ++nats_;
                clients_[sender] = 0;
                Packet::NatReply reply;
                reply.ID = nat.ID;
                reply.Rate = nat.Rate;
                reply.Codec = nat.Codec;
                reply.ASName = "loopback";
                reply.GsName = "loopback game";
                peer_.SendTo(sender, reply.Encode(false));
            } else if (type == Packet::Audio::kType || type == Packet::Audio::kTypeWithFlags) {
                Packet::Audio audio(std::move(bytes));
                for (auto& [client, seq] : clients_) {
                    if (client == sender) continue;
                    Packet::AudioMono mono;
                    mono.seq_no = seq++;
                    Packet::AudioStream stream;
                    stream.payload.CopyFrom(audio.payload);
                    mono.streams.push_back(std::move(stream));
                    peer_.SendTo(client, mono.Encode(false));
                    ++forwarded_;
                }
            }
        } catch (...) {
            // Anything else a client sends (pings, talker requests) needs no answer here.
        }
    }

    TestPeer peer_;
    std::map<uint16_t, uint16_t> clients_;  // by loopback port, with the next sequence number they are sent
    int nats_ = 0;
    int forwarded_ = 0;
};

}  // namespace zeltest
