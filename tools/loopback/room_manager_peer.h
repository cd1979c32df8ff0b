#pragma once
// The loopback room manager: answers every room request whose token the directory issued with the loopback
// room server's address, and refuses the others (room information error 2).

#include "tools/loopback/room_peer.h"

namespace zelpeers {

class RoomManagerPeer final : public RoomPeer {
public:
    RoomManagerPeer(RoomDirectory& directory, uint16_t roomServerPort, uint16_t port = 0, PeerLog log = {});
    ~RoomManagerPeer() override;

    static constexpr int32_t kRefused = 2;

private:
    void Handle(const LoopbackConnection::Message& message) override;

    uint16_t roomServerPort_;
};

}  // namespace zelpeers
