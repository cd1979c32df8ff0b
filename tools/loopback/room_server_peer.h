#pragma once
// The loopback room server: admits players whose token the directory issued (join reply with the loopback
// audio server, the player's server-side ids and talk target 0), refuses the others (join reply error 3),
// and keeps each player's position, mute list and emphasis in the directory until the player leaves or the
// connection ends. A second join of the same player from another connection replaces the first, which is
// told so (room disconnect, reason 1).

#include "tools/loopback/room_peer.h"

namespace zelpeers {

class RoomServerPeer final : public RoomPeer {
public:
    RoomServerPeer(RoomDirectory& directory, uint16_t audioServerPort, uint16_t port = 0, PeerLog log = {});
    ~RoomServerPeer() override;

    static constexpr int32_t kRefused = 3;
    static constexpr int16_t kReplaced = 1;

private:
    void Handle(const LoopbackConnection::Message& message) override;
    void PeerGone(const IPv4Endpoint& endpoint) override;

    uint16_t audioServerPort_;
};

}  // namespace zelpeers
