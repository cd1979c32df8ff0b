/*
 * Runs one receive thread per peer: Run first passes each ended connection to PeerGone, then waits
 * up to 20 ms for a message and hands it to Handle, catching packet, buffer and standard
 * exceptions so one bad message is reported with its sender and type instead of ending the thread.
 */
#include "tools/loopback/room_peer.h"

#include "foundation/byte_buffer.h"
#include "protocol/packet_exception.h"
#include "protocol/room_packet.h"

#include <cstdio>
#include <exception>

namespace zelpeers {

RoomPeer::RoomPeer(const char* name, RoomDirectory& directory, uint16_t port, PeerLog log)
    : directory_(directory), name_(name), log_(std::move(log)), connection_(port) {}

RoomPeer::~RoomPeer() { Stop(); }

// Called from the final class's constructor because the thread calls the virtual Handle, which
// must not run before the derived part exists.
void RoomPeer::Start() { thread_ = std::thread([this] { Run(); }); }

// A second call finds the thread no longer joinable and returns. The derived destructors call it
// first so Handle never runs on a half-destroyed object.
void RoomPeer::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void RoomPeer::Report(const std::string& line) const {
    if (log_) log_(std::string(name_) + ": " + line);
}

bool RoomPeer::Reply(Packet::RoomPacket& packet, const IPv4Endpoint& to) {
    const std::string& bytes = packet.Encode(false);
    return connection_.Send(bytes.data(), static_cast<uint32_t>(bytes.size()), to.address, to.port);
}

void RoomPeer::Run() {
    while (!stop_) {
        for (const IPv4Endpoint& gone : connection_.TakeGonePeers()) PeerGone(gone);
        // The 20 ms wait keeps the loop checking stop_ and ended connections even when no message
        // arrives.
        const auto message = connection_.Next(std::chrono::milliseconds(20));
        if (!message) continue;
        const std::string from = message->address.ToString() + ":" + std::to_string(message->port);
        char type[8];
        std::snprintf(type, sizeof type, "0x%02X", message->Type());
        try {
            Handle(*message);
        } catch (const Packet::Exception& e) {
            Report("dropped a message of type " + std::string(type) + " from " + from + ": " + e.what + " " +
                   e.detail);
        } catch (const BB_Exception& e) {
            Report("dropped a message of type " + std::string(type) + " from " + from + ": " + e.what + " " +
                   e.detail);
        } catch (const std::exception& e) {
            Report("dropped a message of type " + std::string(type) + " from " + from + ": " + e.what());
        }
    }
}

}  // namespace zelpeers
