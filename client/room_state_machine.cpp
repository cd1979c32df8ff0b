// The room state machine: one pass of a room on the worker thread, from resolving its room manager to
// keeping its place on the room server while voice flows.

#include "client/client_clock.h"
#include "client/result_codes.h"
#include "client/zel_client.h"
#include "protocol/room_join.h"
#include "protocol/room_ping.h"
#include "protocol/room_request.h"

namespace {

using clientclock::MomentReached;
using clientclock::SecondsPassed;

// Seconds a state may wait for its answer before the room starts its road again.
constexpr int64_t kRoomManagerConnectSeconds = 10;
// Time the room manager has, after the request was sent, to send the room information.
constexpr int64_t kRoomInfoSeconds = 5;
constexpr int64_t kRoomServerConnectSeconds = 5;
constexpr int64_t kJoinReplySeconds = 5;
// Time allowed in AS_CONNECT before both server connections are released and the room starts again
// from INIT.
constexpr int64_t kAudioServerSeconds = 20;
// How far ahead a retry or audio-server check time may lie before it is taken as set by a clock that has
// since gone back.
constexpr int64_t kRetrySlackSeconds = 6;
// A check time more than one second ahead of now counts as reached.
constexpr int64_t kAudioServerCheckSlackSeconds = 1;
// The position and ping cadence.
constexpr int32_t kChangedPositionMicroseconds = 200000;
// Both an unchanged position and a ping are repeated after this many seconds of silence.
constexpr int64_t kKeepAliveSeconds = 6;

}  // namespace

// Runs one tick of a room under its lock. It records a state change, takes at most one step of the
// state machine, then empties the outgoing queue.
void ZEL_client::RoomTick(WendRoom* room) {
    const TimeValue now = clientclock::Now();
    ScopedLock hold(room->room_lock.get());
    // back() needs the log to hold at least one entry. A state that RoomStateWork sets is recorded
    // at the start of the next tick, with that tick's time.
    if (room->room_state != room->room_state_log.back().state) {
        room->room_state_log.push_back({now, room->room_state});
        while (room->room_state_log.size() > WendRoom::kStateLogEntries) room->room_state_log.pop_front();
    }
    RoomStateWork(*room, now);
    // The queue is emptied on every tick. Packets are only sent in the states from RS_CONNECT to
    // AS_CONNECTED, which relies on enum order; in any other state they are dropped.
    while (!room->outgoing.empty()) {
        if (room->room_state >= ROOM_STATE_RS_CONNECT && room->room_state <= ROOM_STATE_AS_CONNECTED) {
            Send(*room->outgoing.front(), room->room_server_ip, room->room_server_port, true);
        }
        room->outgoing.pop_front();
    }
}

// Each case takes at most one transition and returns, so the road advances one state per tick.
void ZEL_client::RoomStateWork(WendRoom& room, const TimeValue& now) {
    const TimeValue& entered = room.StateEnteredAt();
    switch (room.room_state) {
    case ROOM_STATE_INIT: {
        const RoomToken::ClientData& data = room.token.GetClientData();
        IPv4Address address;
        // The worker resolves the name in the background; the room waits for it.
        if (!LookupHostName(data.rmanager_fqdn, &address)) return;
        room.room_manager_ip = address;
        room.room_manager_port = data.rmanager_port;
        // The connection is requested here; RM_CONNECT then waits for room_manager_conn to be set.
        AcquireRoomManager(&room);
        room.room_state = ROOM_STATE_RM_CONNECT;
        return;
    }
    case ROOM_STATE_RM_DELAY:
        // With the retry set at 100 s, now at 95 waits (100 is not above 101). Now at 90 restarts,
        // because the retry lies over 6 s ahead, which is taken as a clock gone back.
        if (MomentReached(room.next_rm_retry, now, kRetrySlackSeconds)) room.room_state = ROOM_STATE_INIT;
        return;
    case ROOM_STATE_RM_CONNECT:
        if (room.room_manager_conn) {
            room.room_state = ROOM_STATE_RM_CONNECTED;
        } else if (SecondsPassed(entered, now, kRoomManagerConnectSeconds)) {
            ReleaseRoomManager(&room);
            room.room_state = ROOM_STATE_INIT;
        }
        return;
    case ROOM_STATE_RM_CONNECTED: {
        if (!room.room_manager_conn) {
            room.room_state = ROOM_STATE_RM_CONNECT;
            return;
        }
        Packet::RoomRequest request(RoomToken::kDecodeClient);
        request.client_app_version = client_data.app_version;
        request.client_dll_version = kDllVersion;
        request.token = room.token;
        // A negative result from Send means the request did not go out.
        if (Send(request, room.room_manager_ip, room.room_manager_port, true) >= 0) {
            room.room_state = ROOM_STATE_RM_RQSENT;
            return;
        }
        // Address and port are read before the release, so the log line does not depend on what
        // the release leaves in them.
        const IPv4Address address = room.room_manager_ip;
        const uint16_t port = room.room_manager_port;
        ReleaseRoomManager(&room);
        room.room_state = ROOM_STATE_INIT;
        log->Critical("RoomTick", "Failed to send RoomRequest to %s:%u, restarting RM protocol\n",
                      address.ToString().c_str(), port);
        return;
    }
    case ROOM_STATE_RM_RQSENT:
        // A connection marked for reconnection is treated as lost, and the room waits in
        // RM_CONNECT for the new one.
        if (!room.room_manager_conn || room.room_manager_reconn) {
            room.room_state = ROOM_STATE_RM_CONNECT;
        } else if (SecondsPassed(entered, now, kRoomInfoSeconds)) {
            ReleaseRoomManager(&room);
            room.room_state = ROOM_STATE_INIT;
        }
        return;
    case ROOM_STATE_RM_RINFRECEIVED:
        // With the room information in hand, the manager connection is dropped and the room server
        // is requested.
        ReleaseRoomManager(&room);
        AcquireRoomServer(&room);
        room.room_state = ROOM_STATE_RS_CONNECT;
        return;
    case ROOM_STATE_RS_CONNECT:
        if (room.room_server_conn) {
            room.room_state = ROOM_STATE_RS_CONNECTED;
        } else if (room.no_rm_fallback) {
            // A room that waits without limit must have asked for the connection: a join reply taken in
            // state 5 brings it here before it attached.
            const ServerKey key{room.room_server_ip, room.room_server_port};
            if (!IsAttached(server_data.room_servers, key, &room)) AcquireRoomServer(&room);
        } else if (SecondsPassed(entered, now, kRoomServerConnectSeconds)) {
            ReleaseRoomServer(&room);
            room.room_state = ROOM_STATE_INIT;
        }
        return;
    case ROOM_STATE_RS_CONNECTED: {
        if (!room.room_server_conn) {
            room.room_state = ROOM_STATE_RS_CONNECT;
            return;
        }
        Packet::RoomJoin join(RoomToken::kDecodeClient);
        join.client_app_version = client_data.app_version;
        join.client_dll_version = kDllVersion;
        join.game_player_id = room.game_player_id;
        join.player_name = room.game_player_name;
        join.token = room.token;
        if (Send(join, room.room_server_ip, room.room_server_port, true) >= 0) {
            room.room_state = ROOM_STATE_RS_RJSENT;
            return;
        }
        const IPv4Address address = room.room_server_ip;
        const uint16_t port = room.room_server_port;
        ReleaseRoomServer(&room);
        // Going back to RINFRECEIVED asks for the same room server again without asking the room
        // manager.
        room.room_state = ROOM_STATE_RM_RINFRECEIVED;
        log->Critical("RoomTick", "Failed to send RoomJoin to %s:%u, restarting RS protocol\n",
                      address.ToString().c_str(), port);
        return;
    }
    case ROOM_STATE_RS_RJSENT:
        if (!room.room_server_conn || room.room_server_reconn) {
            room.room_state = ROOM_STATE_RS_CONNECT;
        } else if (SecondsPassed(entered, now, kJoinReplySeconds)) {
            ReleaseRoomServer(&room);
            room.room_state = ROOM_STATE_INIT;
        }
        return;
    case ROOM_STATE_RS_RJRRECEIVED:
        if (!room.room_server_conn || room.room_server_reconn) {
            room.room_state = ROOM_STATE_RS_CONNECT;
            return;
        }
        // The engine is configured before the audio server wait starts, and the first position or
        // ping goes out in the same tick.
        HandJoinReplyToEngine(room);
        room.room_state = ROOM_STATE_AS_CONNECT;
        PositionOrPing(room, now);
        return;
    case ROOM_STATE_AS_CONNECT:
        // A room that never reaches its audio server drops both connections and restarts at INIT.
        if (SecondsPassed(entered, now, kAudioServerSeconds)) {
            ReleaseRoomServer(&room);
            ReleaseRoomManager(&room);
            room.room_state = ROOM_STATE_INIT;
            return;
        }
        ConnectedWork(room, now);
        return;
    // AS_CONNECTED has no time limit; it leaves only through ConnectedWork.
    case ROOM_STATE_AS_CONNECTED: ConnectedWork(room, now); return;
    default:
        // Failed rooms wait for the game to leave or join again; rooms being removed do nothing.
        return;
    }
}

void ZEL_client::HandJoinReplyToEngine(WendRoom& room) {
    ICEClient* ice = room.ice;
    ReportIceError(*log, "handle_roomjoinreply:ice->SetID", ice->SetID(room.wend_player_id, room.wend_game_id));
    ReportIceError(*log, "handle_roomjoinreply:ice->SetName", ice->SetName(room.game_player_name.c_str()));
    ReportIceError(*log, "handle_roomjoinreply:ice->SetServer",
                   ice->SetServer(room.as_ip.ToString().c_str(), room.as_port));
    if (room.muted_myself) {
        ice->OnlyTalkInto(nullptr, 0);
    } else {
        ice->OnlyTalkInto(&room.channel_mapping, 1);
    }
    SendMuteList(&room);
    SendEmphasisList(&room);
    SendPosition(&room);
}

void ZEL_client::ConnectedWork(WendRoom& room, const TimeValue& now) {
    // A lost or reconnecting room-server connection sends the room back to wait for it, from
    // either audio-server state.
    if (!room.room_server_conn || room.room_server_reconn) {
        room.room_state = ROOM_STATE_RS_CONNECT;
        return;
    }
    if (MomentReached(room.next_as_check, now, kAudioServerCheckSlackSeconds)) {
        room.next_as_check = now;
        const ICEStats stats = room.ice->GetStats();
        // A non-empty audio server name in the engine's statistics counts as connected; an empty
        // one moves the room back to AS_CONNECT.
        room.room_state = stats.audio_server_name[0] != '\0' ? ROOM_STATE_AS_CONNECTED : ROOM_STATE_AS_CONNECT;
    }
    PositionOrPing(room, now);
}

void ZEL_client::PositionOrPing(WendRoom& room, const TimeValue& now) {
    // Positions go out only while connected with a valid position; sending one also resets the
    // ping timer, so no ping follows it.
    if (room.room_state == ROOM_STATE_AS_CONNECTED && room.pos_valid) {
        const bool changedAndDue =
            room.pos_dirty && TimevalExceeds(room.last_pos_sent, now, kChangedPositionMicroseconds, nullptr);
        // An unchanged position is still resent after 6 s as a keep-alive.
        if (changedAndDue || SecondsPassed(room.last_pos_sent, now, kKeepAliveSeconds)) {
            room.last_pos_sent = now;
            room.last_ping_sent = now;
            room.pos_dirty = false;
            SendPosition(&room);
            return;
        }
    }
    // Otherwise a ping goes out every 6 s: last sent at 100 s, one goes at 106 s.
    if (SecondsPassed(room.last_ping_sent, now, kKeepAliveSeconds)) {
        room.last_ping_sent = now;
        Packet::RoomPing ping;
        ping.game_player_id = room.game_player_id;
        ping.wend_room_id = room.wend_room_id;
        // The result is not checked and the timer was already reset, so a failed ping waits for
        // the next 6 s turn.
        Send(ping, room.room_server_ip, room.room_server_port, true);
    }
}
