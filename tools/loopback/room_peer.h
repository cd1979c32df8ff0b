#pragma once
// The common part of the loopback room manager and room server: a loopback connection and a thread that
// hands every delivered message to the peer's handler. Messages that do not decode are reported and dropped.

#include "protocol/room_packet.h"
#include "tools/loopback/loopback_connection.h"
#include "tools/loopback/peer_log.h"
#include "tools/loopback/room_directory.h"

#include <atomic>
#include <string>
#include <thread>

namespace zelpeers {

class RoomPeer {
public:
    RoomPeer(const RoomPeer&) = delete;
    RoomPeer& operator=(const RoomPeer&) = delete;
    virtual ~RoomPeer();

    uint16_t Port() const { return connection_.Port(); }
    LoopbackConnection& Connection() { return connection_; }

protected:
    RoomPeer(const char* name, RoomDirectory& directory, uint16_t port, PeerLog log);

    // Starts the thread; called by the final class once it is built.
    void Start();
    // Stops and joins the thread; the final class calls it first in its destructor.
    void Stop();

    virtual void Handle(const LoopbackConnection::Message& message) = 0;
    // Called on the thread for every peer whose connection ended.
    virtual void PeerGone(const IPv4Endpoint&) {}

    void Report(const std::string& line) const;
    // Encodes and sends a room packet reliably to the sender of a message.
    bool Reply(Packet::RoomPacket& packet, const IPv4Endpoint& to);

    RoomDirectory& directory_;

private:
    void Run();

    const char* name_;
    PeerLog log_;
    LoopbackConnection connection_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace zelpeers
