/*
 * Answers room requests on the peer thread: each request is counted, its token checked against the
 * shared directory, and a room information reply sent to the sender with either the room server's
 * loopback address and port or error 2. Messages of other types are reported and get no reply.
 */
#include "tools/loopback/room_manager_peer.h"

#include "protocol/room_info.h"
#include "protocol/room_request.h"

namespace zelpeers {

RoomManagerPeer::RoomManagerPeer(RoomDirectory& directory, uint16_t roomServerPort, uint16_t port, PeerLog log)
    : RoomPeer("room manager", directory, port, std::move(log)), roomServerPort_(roomServerPort) {
    Start();
}

RoomManagerPeer::~RoomManagerPeer() { Stop(); }

void RoomManagerPeer::Handle(const LoopbackConnection::Message& message) {
    const IPv4Endpoint from{message.address, message.port};
    if (message.Type() != Packet::RoomRequest::kType) {
        Report("ignored a message of type " + std::to_string(message.Type()));
        return;
    }
    // A message that does not decode throws here; the peer thread's loop reports and drops it.
    const Packet::RoomRequest request(message.bytes);
    directory_.Count([](DirectoryCounts& c) { ++c.room_requests; });
    Packet::RoomInfo info;
    // The GUID is echoed whether the request is admitted or refused.
    info.room_guid = request.token.guid;
    if (directory_.Admits(request.token)) {
        info.room_server_ip = kLoopback;
        info.room_server_port = roomServerPort_;
        Report("room " + request.token.guid.ToString() + " is on 127.0.0.1:" + std::to_string(roomServerPort_) +
               " (asked by " + from.address.ToString() + ":" + std::to_string(from.port) + ", client " +
               request.client_dll_version + ")");
    } else {
        info.error = kRefused;
        directory_.Count([](DirectoryCounts& c) { ++c.refusals; });
        Report("refused a room request with a token it did not issue");
    }
    Reply(info, from);
}

}  // namespace zelpeers
