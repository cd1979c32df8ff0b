#pragma once
// A room manager, a room server and an audio server on 127.0.0.1 sharing one room directory: what a game
// reaches through a room token that Issue hands out.

#include "tools/loopback/audio_server_peer.h"
#include "tools/loopback/room_directory.h"
#include "tools/loopback/room_manager_peer.h"
#include "tools/loopback/room_server_peer.h"

#include <memory>
#include <string>

namespace zelpeers {

class LoopbackPeers {
public:
    struct Ports {
        uint16_t room_manager = 0;  // 0: any free port
        uint16_t room_server = 0;
        uint16_t audio_server = 0;
    };

    explicit LoopbackPeers(Ports ports, PeerLog log = {}, AudioServerPeer::Options audio = {});
    LoopbackPeers() : LoopbackPeers(Ports{}) {}

    // A token for a room of these peers (a new room unless the fields name a GUID issued before).
    std::string Issue(TokenFields fields = {});

    RoomDirectory& Directory() { return directory_; }
    RoomManagerPeer& RoomManager() { return *roomManager_; }
    RoomServerPeer& RoomServer() { return *roomServer_; }
    AudioServerPeer& AudioServer() { return *audioServer_; }

private:
    RoomDirectory directory_;
    std::unique_ptr<AudioServerPeer> audioServer_;
    std::unique_ptr<RoomServerPeer> roomServer_;
    std::unique_ptr<RoomManagerPeer> roomManager_;
};

}  // namespace zelpeers
