// Room packets: reception and dispatch, the three handlers, sending, and the complaint.

#include "client/api_locks.h"
#include "client/client_clock.h"
#include "client/client_text.h"
#include "client/result_codes.h"
#include "client/zel_client.h"
#include "foundation/byte_buffer.h"
#include "net/socket_address.h"
#include "protocol/complaint_request.h"
#include "protocol/packet_trace.h"
#include "protocol/room_emphasise.h"
#include "protocol/room_leave.h"
#include "protocol/room_mute.h"
#include "protocol/room_position.h"

#include <cstring>
#include <string_view>

namespace {

// Packets of this type are dropped without the unrecognised-packet error.
constexpr uint8_t kIgnoredPacketType = 0x8A;
// Seconds until next_rm_retry after a refusal.
constexpr int32_t kRetrySeconds = 5;

using clientclock::Now;
using clientclock::SecondsAhead;

// Counts a refusal: true when the room has now failed.
bool CountDownRetries(int32_t& retries) {
    // From 0 the count is armed at 10 without failing, then runs down 9, 8 and so on. So the
    // eleventh refusal in a row reaches 0 and fails the room. A success sets the count back to 0.
    retries = retries == 0 ? 10 : retries - 1;
    return retries == 0;
}

}  // namespace

// A packet counts as from the room server when the room is attached to that address and port. For
// a room joined at a given server, matching that server's address and port is also enough.
bool ZEL_client::FromRoomServer(const WendRoom& room, const IPv4Address& address, uint16_t port) const {
    if (IsAttached(server_data.room_servers, {address, port}, &room)) return true;
    return room.no_rm_fallback && room.room_server_ip == address && room.room_server_port == port;
}

// Drains every waiting message in one call. Each message is handled under its own try, so a bad
// packet is logged and the loop goes on.
void ZEL_client::Tick() {
    if (connection == nullptr) return;
    for (;;) {
        uint32_t length = receive_buffer_size;
        IPv4Address address;
        uint16_t port = 0;
        // A false return with a length that fits means nothing is waiting. A larger length means
        // the buffer is too small, so it grows to that length and the same message is asked for
        // again.
        if (!connection->Receive(receive_buffer.get(), length, address, port)) {
            if (length <= receive_buffer_size) return;
            // The connection keeps the message until a buffer of its length asks for it.
            receive_buffer = std::make_unique<uint8_t[]>(length);
            receive_buffer_size = length;
            continue;
        }
        const std::string bytes(reinterpret_cast<const char*>(receive_buffer.get()), length);
        const uint8_t type = Packet::Packet::PeekType(bytes, false);
        const std::string source = address.ToString();
        try {
            switch (type) {
            case Packet::RoomInfo::kType: handle_roominfo(Packet::RoomInfo(bytes), address, port); break;
            case Packet::RoomJoinReply::kType:
                handle_roomjoinreply(Packet::RoomJoinReply(bytes), address, port);
                break;
            case Packet::RoomDisconnect::kType:
                handle_roomdisconnect(Packet::RoomDisconnect(bytes), address, port);
                break;
            case kIgnoredPacketType: break;
            default:
                log->Error("Tick", "Unrecognised packet. Type: %x (len %u)\tPacket came from host %s:%u", type, length,
                           source.c_str(), port);
                break;
            }
        } catch (const Packet::Exception& e) {
            log->Critical("Tick", "Exception: %s %s\tPacket was a %x from host %s:%u", e.what.c_str(),
                          e.detail.c_str(), type, source.c_str(), port);
        } catch (...) {
            log->Critical("Tick", "Unexpected exception.");
        }
    }
}

// Handles the room manager's answer. On error 0 the room takes the room server, resets its retry
// count and moves to ROOM_STATE_RM_RINFRECEIVED. On any other error it waits kRetrySeconds in
// ROOM_STATE_RM_DELAY.
void ZEL_client::handle_roominfo(const Packet::RoomInfo& packet, const IPv4Address& address, uint16_t port) {
    LogPacket(*log, packet, address, port);
    const std::string source = address.ToString();
    WendRoom* room = FindRoomByGuid(packet.room_guid, nullptr);
    if (room == nullptr) {
        log->Error("handle_roominfo", "Internal error: RoomInfo from %s:%u - could not find room %s\n",
                   source.c_str(), port, packet.room_guid.ToString().c_str());
        return;
    }
    // Anyone who learns a room's GUID could otherwise steer the room to a server of their choosing.
    if (!IsAttached(server_data.room_managers, {address, port}, room)) {
        log->Error("handle_roominfo", "RoomInfo from %s:%u is not from the room manager of room %s: dropped\n",
                   source.c_str(), port, packet.room_guid.ToString().c_str());
        return;
    }
    ScopedLock hold(room->room_lock.get());
    if (room->room_state == ROOM_STATE_FAILED || room->room_state == ROOM_STATE_SHUTDOWN) {
        log->Error("handle_roominfo", "RoomInfo from %s:%u for room %s ignored in state %d\n", source.c_str(), port,
                   packet.room_guid.ToString().c_str(), room->room_state);
        return;
    }
    if (packet.error == 0) {
        room->rm_retries = 0;
        room->room_server_ip = packet.room_server_ip;
        room->room_server_port = packet.room_server_port;
        room->room_state = ROOM_STATE_RM_RINFRECEIVED;
        return;
    }
    room->next_rm_retry = SecondsAhead(Now(), kRetrySeconds);
    // Error 1 never fails the room and leaves rm_retries alone. Any other error is counted by
    // CountDownRetries.
    if (packet.error == 1) {
        room->last_error = ZEL_SERVER_NOT_AVAILABLE;
        room->room_state = ROOM_STATE_RM_DELAY;
    } else {
        room->last_error = ZEL_SERVER_UNKNOWN_ERROR;
        room->room_state = CountDownRetries(room->rm_retries) ? ROOM_STATE_FAILED : ROOM_STATE_RM_DELAY;
    }
}

void ZEL_client::handle_roomjoinreply(const Packet::RoomJoinReply& packet, const IPv4Address& address,
                                      uint16_t port) {
    LogPacket(*log, packet, address, port);
    const std::string source = address.ToString();
    WendRoom* room = FindRoomByGuid(packet.room_guid, nullptr);
    if (room == nullptr) {
        log->Error("handle_roomjoinreply", "Internal error: RoomJoin Reply from %s:%u - could not find room %s\n",
                   source.c_str(), port, packet.room_guid.ToString().c_str());
        return;
    }
    ScopedLock hold(room->room_lock.get());
    if (!FromRoomServer(*room, address, port)) {
        log->Error("handle_roomjoinreply",
                   "RoomJoin Reply from %s:%u is not from the room server of room %s: dropped\n", source.c_str(),
                   port, packet.room_guid.ToString().c_str());
        return;
    }
    // A room being shut down drops the reply without a log line.
    if (room->room_state == ROOM_STATE_SHUTDOWN) return;
    if (room->room_state == ROOM_STATE_FAILED) {
        log->Error("handle_roomjoinreply", "RoomJoin Reply from %s:%u for room %s ignored: the room has failed\n",
                   source.c_str(), port, packet.room_guid.ToString().c_str());
        return;
    }
    // A reply is expected only in states from ROOM_STATE_RS_RJSENT to ROOM_STATE_AS_CONNECTED, in
    // state order. Outside that range the room goes back to ROOM_STATE_RS_CONNECT.
    if (room->room_state < ROOM_STATE_RS_RJSENT || room->room_state > ROOM_STATE_AS_CONNECTED) {
        log->Error("handle_roomjoinreply", "Internal error: received unexpected RoomJoin Reply from %s:%u\n",
                   source.c_str(), port);
        room->room_state = ROOM_STATE_RS_CONNECT;
        return;
    }
    // Success keeps the audio server, the ids and channel_mapping, which UnMuteMyself later talks
    // into, and resets rs_retries.
    if (packet.error == 0) {
        room->rs_retries = 0;
        room->as_ip = packet.as_ip;
        room->as_port = packet.as_port;
        room->wend_player_id = packet.wend_player_id;
        room->wend_game_id = packet.wend_game_id;
        room->wend_room_id = packet.wend_room_id;
        room->channel_mapping = packet.channel_mapping;
        room->room_state = ROOM_STATE_RS_RJRRECEIVED;
        return;
    }
    log->Error("handle_roomjoinreply", "Error: %d : RoomJoin Reply from %s:%u - unable to create new room %s\n",
               packet.error, source.c_str(), port, packet.room_guid.ToString().c_str());
    // next_rm_retry is set for every error, counted or not.
    room->next_rm_retry = SecondsAhead(Now(), kRetrySeconds);
    struct Answer {
        ZEL_Error code;
        bool counted;  // false: the state is fixed below
        int32_t state;
    };
    // Each error code picks a client error and whether it is counted. Code 1 delays without
    // counting. Codes 3 and 5 fail the room at once. Codes 2, 4 and unknown codes delay and are
    // counted in rs_retries.
    Answer answer{ZEL_SERVER_UNKNOWN_ERROR, true, ROOM_STATE_RM_DELAY};
    switch (packet.error) {
    case 1: answer = {ZEL_SERVER_INTERNAL_ERROR, false, ROOM_STATE_RM_DELAY}; break;
    case 2: answer = {ZEL_SERVER_NO_AUDIO_CHANNEL, true, ROOM_STATE_RM_DELAY}; break;
    case 3: answer = {ZEL_SERVER_ROOM_EXPIRED, false, ROOM_STATE_FAILED}; break;
    case 4: answer = {ZEL_SERVER_ROOM_FULL, true, ROOM_STATE_RM_DELAY}; break;
    case 5: answer = {ZEL_SERVER_BAD_VERSION, false, ROOM_STATE_FAILED}; break;
    default: break;
    }
    room->last_error = answer.code;
    // Through short-circuit evaluation, CountDownRetries runs only for a counted answer; an
    // uncounted one never touches rs_retries.
    room->room_state = answer.counted && CountDownRetries(room->rs_retries) ? ROOM_STATE_FAILED : answer.state;
}

void ZEL_client::handle_roomdisconnect(const Packet::RoomDisconnect& packet, const IPv4Address& address,
                                       uint16_t port) {
    LogPacket(*log, packet, address, port);
    const std::string source = address.ToString();
    WendRoom* room = FindRoomByGuid(packet.room_guid, nullptr);
    if (room == nullptr) {
        log->Error("handle_roomdisconnect", "Internal error: Room Disconnect from %s:%u - could not find room %s\n",
                   source.c_str(), port, packet.room_guid.ToString().c_str());
        return;
    }
    ScopedLock hold(room->room_lock.get());
    if (!FromRoomServer(*room, address, port)) {
        log->Error("handle_roomdisconnect",
                   "Room Disconnect from %s:%u is not from the room server of room %s: dropped\n", source.c_str(),
                   port, packet.room_guid.ToString().c_str());
        return;
    }
    if (room->room_state == ROOM_STATE_FAILED || room->room_state == ROOM_STATE_SHUTDOWN) {
        log->Error("handle_roomdisconnect", "Room Disconnect from %s:%u for room %s ignored in state %d\n",
                   source.c_str(), port, packet.room_guid.ToString().c_str(), room->room_state);
        return;
    }
    // Reasons 1 and 100 fail the room. Reasons 101 and 200 and any unknown reason send it back to
    // ROOM_STATE_INIT; only 101 records no error.
    switch (packet.reason) {
    case 1:
        room->last_error = ZEL_SERVER_REPLACED;
        room->room_state = ROOM_STATE_FAILED;
        break;
    case 100:
        room->last_error = ZEL_SERVER_NO_RETRY;
        room->room_state = ROOM_STATE_FAILED;
        break;
    case 101:
        room->last_error = ZEL_NO_ERROR;
        room->room_state = ROOM_STATE_INIT;
        break;
    case 200:
        room->last_error = ZEL_SERVER_RETRY;
        room->room_state = ROOM_STATE_INIT;
        break;
    default:
        room->last_error = ZEL_SERVER_UNKNOWN_ERROR;
        room->room_state = ROOM_STATE_INIT;
        break;
    }
}

// Returns the encoded length when the connection takes the packet, else -1. Encoding errors are
// logged and also give -1. Reliable sends go by address and port, unreliable ones through a
// SocketAddress.
int32_t ZEL_client::Send(Packet::Packet& packet, const IPv4Address& address, uint16_t port, bool reliable) {
    try {
        const std::string& bytes = packet.Encode(false);
        const auto length = static_cast<uint32_t>(bytes.size());
        if (connection == nullptr) return -1;
        const bool accepted = reliable
                                  ? connection->Send(bytes.data(), length, address, port)
                                  : connection->SendUnreliable(bytes.data(), length, ZELNet::SocketAddress(address, port));
        return accepted ? static_cast<int32_t>(length) : -1;
    } catch (const Packet::Exception& e) {
        log->Critical("Send", "Encoding Exception: %s: %s, Send aborted", e.what.c_str(), e.detail.c_str());
    } catch (...) {
        log->Critical("Send", "Unknown Exception, Send aborted");
    }
    return -1;
}

void ZEL_client::SendRoomLeave(WendRoom* room) {
    // The leave is sent only while the room server is marked connected. That is why
    // leave_room_helper sends it before releasing the server.
    if (room == nullptr || !room->room_server_conn) return;
    Packet::RoomLeave leave;
    leave.game_player_id = room->game_player_id;
    leave.wend_room_id = room->wend_room_id;
    Send(leave, room->room_server_ip, room->room_server_port, true);
}

void ZEL_client::SendMuteList(WendRoom* room) {
    // The whole current mute list is sent reliably each time, with no check of the connection
    // state.
    if (room == nullptr) return;
    Packet::RoomMute mute;
    mute.muter = room->game_player_id;
    mute.wend_room_id = room->wend_room_id;
    mute.muted_players.assign(room->muted_players.begin(), room->muted_players.end());
    Send(mute, room->room_server_ip, room->room_server_port, true);
}

void ZEL_client::SendEmphasisList(WendRoom* room) {
    if (room == nullptr) return;
    Packet::RoomEmphasise emphasis;
    emphasis.emphasiser = room->game_player_id;
    emphasis.wend_room_id = room->wend_room_id;
    for (const auto& [id, gain] : room->emphasised_players) emphasis.emphasised_players.push_back({id, gain});
    Send(emphasis, room->room_server_ip, room->room_server_port, true);
}

// Positions go unreliably and only after SetRoomPosition has set one. pos_dirty is neither read
// nor cleared here.
void ZEL_client::SendPosition(WendRoom* room) {
    if (room == nullptr || !room->pos_valid) return;
    Packet::RoomPosition position;
    position.game_player_id = room->game_player_id;
    position.wend_room_id = room->wend_room_id;
    position.x = room->x;
    position.y = room->y;
    position.z = room->z;
    position.yaw = room->yaw;
    position.pitch = room->pitch;
    position.roll = room->roll;
    Send(position, room->room_server_ip, room->room_server_port, false);
}

// Logs the call around ComplaintRequest, and logs any error it returns.
ZEL_Error ZEL_client::RunComplaintRequest(uint16_t roomId, int32_t hasComplainee, uint64_t complaineeId,
                                          const char* text1, const char* text2, const char* text3) {
    log->Info("ZEL_ComplaintRequest", "Room %u, has complainnee %d, id %llu", roomId, hasComplainee,
              static_cast<unsigned long long>(complaineeId));
    const ZEL_Error result = ComplaintRequest(roomId, hasComplainee, complaineeId, text1, text2, text3);
    if (result != ZEL_NO_ERROR) LogCallError("ZEL_ComplaintRequest", result);
    return result;
}

ZEL_Error ZEL_client::ComplaintRequest(uint16_t roomId, int32_t hasComplainee, uint64_t complaineeId,
                                       const char* text1, const char* text2, const char* text3) {
    // Takes the shared API hold rather than HoldClient, then the room's own lock below.
    SharedApiHold hold(*api_semaphore);
    if (client_data.state != kInitialised) return ZEL_NOT_INITIALISED;
    if (text1 == nullptr || text2 == nullptr || text3 == nullptr) return ZEL_NULL_PARAMETER;
    WendRoom* room = FindRoom(roomId);
    if (room == nullptr) return ZEL_INVALID_ROOM_ID;
    ScopedLock roomHold(room->room_lock.get());
    // A complaint is accepted only in ROOM_STATE_AS_CONNECTED.
    if (room->room_state != ROOM_STATE_AS_CONNECTED) return ZEL_COMPLAINT_NOT_CONNECTED;
    // The complainee id is sent as 0 when hasComplainee is 0. CutText cuts the texts to 511, 511
    // and 4095.
    auto complaint = std::make_unique<Packet::ComplaintRequest>(
        room->game_player_id, hasComplainee != 0, hasComplainee != 0 ? complaineeId : 0, CutText(text1, 511),
        CutText(text2, 511), CutText(text3, 4095));
    complaint->wend_room_id = room->wend_room_id;
    // The complaint is queued on room->outgoing, not sent here, and the call succeeds once it is
    // queued.
    room->outgoing.push_back(std::move(complaint));
    return ZEL_NO_ERROR;
}
