#pragma once
// A stand-in for the engine's transport, which keeps every packet handed to it, encoded, with where it was
// sent; and the parts around a link to an audio server that send into it.

#include "engine/audio_config.h"
#include "engine/packet_sender.h"
#include "engine/server_link.h"
#include "foundation/ipv4_endpoint.h"
#include "foundation/logger.h"
#include "foundation/resource_lock.h"
#include "protocol/packet.h"
#include "tests/foundation/log_capture.h"

#include <string>
#include <vector>

class RecordingSender : public PacketSender {
public:
    struct Sent {
        IPv4Endpoint to;
        uint8_t type = 0;
        std::string bytes;
    };

    int32_t Send(uint32_t address, uint16_t port, Packet::Packet& packet) override {
        return Keep({IPv4Address::FromU32(address), port}, packet);
    }
    int32_t Send(const sockaddr_in& address, Packet::Packet& packet) override {
        return Keep(IPv4Endpoint::FromSockAddr(address), packet);
    }

    // The packets of one type, in sending order.
    std::vector<Sent> OfType(uint8_t type) const {
        std::vector<Sent> out;
        for (const Sent& s : sent) {
            if (s.type == type) out.push_back(s);
        }
        return out;
    }

    std::vector<Sent> sent;

private:
    int32_t Keep(const IPv4Endpoint& to, Packet::Packet& packet) {
        std::string bytes = packet.Encode(false);  // encoding settles the type
        sent.push_back({to, packet.GetType(), std::move(bytes)});
        return static_cast<int32_t>(sent.back().bytes.size());
    }
};

// A link to an audio server with what it needs: a captured log, the configuration, the recording
// transport and the stats lock.
struct RecordedLink {
    zeltest::LogCapture log;
    Logger logger{DEBUG, nullptr, false, &zeltest::LogCapture::Callback, &log, true};
    AudioConfig config = DefaultAudioConfig();
    RecordingSender out;
    ResourceLockImpl statsLock;
    ServerLink link{config, &logger, out, statsLock};
};
