/*
 * Builds the three loopback peers over one shared room directory, each after the peer it points at
 * so it can take that peer's bound port; Issue stamps tokens with the room manager's address.
 */
#include "tools/loopback/loopback_peers.h"

namespace zelpeers {

LoopbackPeers::LoopbackPeers(Ports ports, PeerLog log, AudioServerPeer::Options audio) {
    audio.port = ports.audio_server;
    audioServer_ = std::make_unique<AudioServerPeer>(directory_, audio, log);
    roomServer_ = std::make_unique<RoomServerPeer>(directory_, audioServer_->Port(), ports.room_server, log);
    roomManager_ = std::make_unique<RoomManagerPeer>(directory_, roomServer_->Port(), ports.room_manager, log);
}

std::string LoopbackPeers::Issue(TokenFields fields) {
    fields.rm_host = "127.0.0.1";
    fields.rm_port = roomManager_->Port();
    return directory_.IssueToken(fields);
}

}  // namespace zelpeers
