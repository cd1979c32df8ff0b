#pragma once
// A loopback audio server for the end-to-end tests, on 127.0.0.1: it answers every NAT keep-alive with a
// reply that names a game server (so the client sends its voice) and forwards each client's voice frames to
// every other client it has heard from, as mono audio in one stream. Pump handles what has arrived; it is
// driven by the test's loop, so no thread of its own runs.

#include "protocol/audio_mono.h"
#include "protocol/audio_packet.h"
#include "protocol/nat.h"
#include "protocol/nat_reply.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace zeltest {

class LoopbackAudioServer {
public:
    LoopbackAudioServer() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        fcntl(fd_, F_SETFL, O_NONBLOCK);
    }
    ~LoopbackAudioServer() { close(fd_); }
    LoopbackAudioServer(const LoopbackAudioServer&) = delete;
    LoopbackAudioServer& operator=(const LoopbackAudioServer&) = delete;

    uint16_t Port() const { return port_; }
    int NatCount() const { return nats_; }
    int ForwardedCount() const { return forwarded_; }

    // Handles every datagram waiting.
    void Pump() {
        char buffer[20480];
        for (;;) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0) return;
            Handle(std::string(buffer, size_t(n)), from);
        }
    }

private:
    using Address = std::pair<uint32_t, uint16_t>;

    void Handle(std::string bytes, const sockaddr_in& from) {
        const Address sender{from.sin_addr.s_addr, from.sin_port};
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
                Send(reply.Encode(false), from);
            } else if (type == Packet::Audio::kType || type == Packet::Audio::kTypeWithFlags) {
                Packet::Audio audio(std::move(bytes));
                for (auto& [client, seq] : clients_) {
                    if (client == sender) continue;
                    Packet::AudioMono mono;
                    mono.seq_no = seq++;
                    Packet::AudioStream stream;
                    stream.payload.CopyFrom(audio.payload);
                    mono.streams.push_back(std::move(stream));
                    sockaddr_in to{};
                    to.sin_family = AF_INET;
                    to.sin_addr.s_addr = client.first;
                    to.sin_port = client.second;
                    Send(mono.Encode(false), to);
                    ++forwarded_;
                }
            }
        } catch (...) {
            // Anything else a client sends (pings, talker requests) needs no answer here.
        }
    }

    void Send(const std::string& bytes, const sockaddr_in& to) {
        sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    std::map<Address, uint16_t> clients_;  // and the next sequence number of what they are sent
    int nats_ = 0;
    int forwarded_ = 0;
};

}  // namespace zeltest
