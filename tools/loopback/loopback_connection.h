#pragma once
// A room-transport endpoint for the loopback peers: the project's own encrypted UDP connection, bound to
// 127.0.0.1 only (an ephemeral port unless one is asked for), with its thread running.

#include "foundation/ipv4_address.h"
#include "foundation/ipv4_endpoint.h"
#include "net/udp_connection.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zelpeers {

inline const IPv4Address kLoopback(127, 0, 0, 1);

class LoopbackConnection : public ZELNet::UDPConnection {
public:
    // Throws std::runtime_error when 127.0.0.1:port cannot be bound.
    explicit LoopbackConnection(uint16_t port = 0);
    ~LoopbackConnection() override;

    uint16_t Port() const { return port_; }

    struct Message {
        std::string bytes;
        IPv4Address address;
        uint16_t port = 0;
        // The room packets' type byte (they travel unprefixed); 0 when too short.
        uint8_t Type() const { return bytes.size() > 1 ? static_cast<uint8_t>(bytes[1]) : 0; }
    };

    // The next delivered message, waiting at most `limit`.
    std::optional<Message> Next(std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Sends reliably once the peer at 127.0.0.1:clientPort is connected, waiting at most `limit` for it.
    bool SendTo(const std::string& bytes, uint16_t clientPort,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Peers whose connection has ended since the last call (they disconnected or were lost).
    std::vector<IPv4Endpoint> TakeGonePeers();

protected:
    void OnPeerEvent(const sockaddr_in& address, ZELNet::PeerState* peer) override;

private:
    uint16_t port_ = 0;
    std::mutex goneMutex_;
    std::vector<IPv4Endpoint> gone_;
};

}  // namespace zelpeers
