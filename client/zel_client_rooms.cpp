// Joining and leaving rooms, and the room-id pool.

#include "client/api_locks.h"
#include "client/client_text.h"
#include "client/result_codes.h"
#include "client/zel_client.h"
#include "foundation/log_text.h"

#include <algorithm>
#include <optional>

// Wraps JoinRoom for the public call. It logs the arguments with the token masked, turns a token
// that fails to decode into ZEL_INVALID_TOKEN, and logs either the room id or the error.
ZEL_Error ZEL_client::RunJoinRoom(const char* tokenText, uint64_t gamePlayerId, const char* playerName,
                                  uint16_t audioPort, uint16_t* roomIdOut) {
    log->Info("ZEL_JoinRoom", "Token %s; id %llu; name %s; audio port %u",
              LogText(MaskedTokenText(tokenText)).c_str(), static_cast<unsigned long long>(gamePlayerId),
              LogText(playerName).c_str(), audioPort);
    ZEL_Error result;
    if (tokenText == nullptr) {
        result = ZEL_NULL_PARAMETER;
    } else {
        try {
            // The catch covers the whole JoinRoom call, so any exception thrown inside it, not
            // only one from decoding, also becomes ZEL_INVALID_TOKEN.
            result = JoinRoom(RoomToken(tokenText, RoomToken::kDecodeClient, true), gamePlayerId, playerName,
                              audioPort, roomIdOut);
        } catch (...) {
            // The token or its client data did not decode.
            result = ZEL_INVALID_TOKEN;
        }
    }
    // Only success logs the id. ZEL_INITIAL_INPUT_DEVICE_FAILED is logged as an error, although
    // JoinRoom has then added the room and written its id.
    if (result == ZEL_NO_ERROR) {
        log->Info("ZEL_JoinRoom", "Result room id %u", *roomIdOut);
    } else {
        LogCallError("ZEL_JoinRoom", result);
    }
    return result;
}

ZEL_Error ZEL_client::JoinRoom(RoomToken token, uint64_t gamePlayerId, const char* playerName, uint16_t audioPort,
                               uint16_t* roomIdOut) {
    // These checks read only the token and run before the client lock is taken. Codecs 20 and 21
    // are the values SetRoomCodec accepts, and 0 means the token fixes none.
    if (!token.VerifyChecksum()) return ZEL_INVALID_TOKEN;
    if (roomIdOut == nullptr) return ZEL_NULL_PARAMETER;
    const uint8_t codec = token.GetClientData().codec_id;
    if (codec != 0 && codec != 20 && codec != 21) return ZEL_INVALID_TOKEN;
    bool parsed = false;
    // A version string that does not parse makes the token invalid. One that parses but is
    // incompatible gets its own error and a log line.
    const bool compatible = VersionCompatible(token.client_version.c_str(), &parsed);
    if (!parsed) return ZEL_INVALID_TOKEN;
    if (!compatible) {
        log->Error("ZEL_client::JoinRoom", "Token client version: %s is not compatible with this DLL version: %s\n",
                   LogText(token.client_version).c_str(), kDllVersion);
        return ZEL_TOKEN_VERSION_INCOMPATIBLE;
    }

    ClientHold hold = HoldClient(true);
    if (client_data.state != kInitialised) return ZEL_NOT_INITIALISED;
    // A compatible version that matches neither the app version nor the DLL version only draws a
    // warning.
    if (token.client_version != client_data.app_version && token.client_version != kDllVersion) {
        log->Warning("ZEL_client::JoinRoom",
                     "Token client version: %s is not the same as this DLL version: %s. Or the app version: %s\n",
                     LogText(token.client_version).c_str(), kDllVersion,
                     LogText(client_data.app_version).c_str());
    }

    // FindRoomByGuid writes the existing room's id to *roomIdOut, so ZEL_NO_EFFECT still returns
    // the id of the room already joined. A failed room with the same GUID is reused in place: it
    // keeps its id and restarts from ROOM_STATE_INIT with the new token.
    WendRoom* room = FindRoomByGuid(token.guid, roomIdOut);
    if (room != nullptr && room->room_state != ROOM_STATE_FAILED) return ZEL_NO_EFFECT;
    if (room == nullptr) {
        room = AddRoom(audioPort, roomIdOut);
        // AddRoom has already logged the cause, and no id is taken from the pool on this path.
        if (room == nullptr) return MapIceError(ICE_ENGINE_CREATE_FAILED);
    }
    room->token = token;
    room->room_state = ROOM_STATE_INIT;
    room->game_player_id = gamePlayerId;
    room->game_player_name = CutText(playerName, WendRoom::kMaxPlayerName);

    ZEL_Error result = ZEL_NO_ERROR;
    ICEClient* ice = room->ice;
    // A failed input device does not stop the join. The room stays added, mic_valid is false, and
    // the error is returned at the end.
    if (client_data.have_input_device_id) {
        const ICEError set = ice->SetDevice(PATH_INPUT, client_data.input_device_id, client_data.input_sub_device, 0);
        ReportIceError(*log, "JoinRoom:ice->SetDevice", set);
        if (set == ICE_NO_ERROR) {
            room->mic_id = client_data.input_device_id;
            room->mic_sub_device = client_data.input_sub_device;
            room->mic_valid = true;
        } else {
            room->mic_valid = false;
            result = ZEL_INITIAL_INPUT_DEVICE_FAILED;
        }
    }
    // The remaining engine settings are copied from the client. Their errors are logged and do not
    // change the result.
    ReportIceError(*log, "JoinRoom:ice->SetEchoSupression", ice->SetEchoSupression(client_data.echo_reduction.load()));
    ReportIceError(*log, "JoinRoom:ice->SetAudioLogging", ice->SetAudioLogging(client_data.audio_logging.load()));
    ReportIceError(*log, "EnableAudioLogging:ice->SetLoggingSize",
                   ice->SetLoggingSize(static_cast<int32_t>(client_data.log_lines.load())));
    ReportIceError(*log, "EnableAudioLogging:ice->SetLoggingLevel", ice->SetLoggingLevel(3));
    // A codec fixed by the token is set at once; SetRoomCodec later refuses any other.
    if (codec != 0) {
        log->Debug("JoinRoom:", "Changing to codec : %u as requested by the token\n", codec);
        ReportIceError(*log, "JoinRoom:ice->SetCodec", ice->SetCodec(codec));
    }
    platform::NativeHandle handle = -1;
    const ICEError got = ice->GetEventHandle(&handle);
    ReportIceError(*log, "JoinRoom:ice->GetEventHandle", got);
    auto& handles = client_data.event_handles;
    // Rooms may share one event handle, so each handle is listed once. If the engine gives no
    // handle, nothing is listed for the room.
    if (got == ICE_NO_ERROR && std::find(handles.begin(), handles.end(), handle) == handles.end()) {
        handles.push_back(handle);
    }
    return result;
}

ZEL_Error ZEL_client::JoinRoomAtServer(const char* tokenText, uint64_t gamePlayerId, const char* playerName,
                                       uint16_t audioPort, const IPv4Address& roomServer, uint16_t roomServerPort,
                                       uint16_t* roomIdOut) {
    if (tokenText == nullptr || roomIdOut == nullptr) return ZEL_NULL_PARAMETER;
    std::optional<RoomToken> token;
    try {
        token.emplace(tokenText, RoomToken::kDecodeClient, true);
        // Decoded now: a room that falls back to its first state looks its room manager up in it.
        token->GetClientData();
    } catch (...) {
        return ZEL_INVALID_TOKEN;
    }

    ClientHold hold = HoldClient(true);
    if (client_data.state != kInitialised) return ZEL_NOT_INITIALISED;
    // Any room with the same GUID, failed or not, answers ZEL_NO_EFFECT, with its id in
    // *roomIdOut.
    if (FindRoomByGuid(token->guid, roomIdOut) != nullptr) return ZEL_NO_EFFECT;
    WendRoom* room = AddRoom(audioPort, roomIdOut);
    if (room == nullptr) return MapIceError(ICE_ENGINE_CREATE_FAILED);
    room->token = *token;
    room->game_player_id = gamePlayerId;
    room->game_player_name = CutText(playerName, WendRoom::kMaxPlayerName);
    room->room_server_ip = roomServer;
    room->room_server_port = roomServerPort;
    // The room starts as if the room manager had already named this server. no_rm_fallback also
    // lets FromRoomServer accept packets from this address and port even when the room is not
    // attached to them.
    room->no_rm_fallback = true;
    room->room_state = ROOM_STATE_RM_RINFRECEIVED;
    return ZEL_NO_ERROR;
}

// Makes the room and its engine. Only once the engine exists does it take an id from the pool and
// open a callback key. The rooms map owns the room, and the returned pointer lasts until
// leave_room_helper erases it.
WendRoom* ZEL_client::AddRoom(uint16_t audioPort, uint16_t* roomIdOut) {
    auto made =
        std::make_unique<WendRoom>(engines_, audioPort, client_data.game_name_short, client_data.game_name_full);
    if (made->ice == nullptr) {
        log->Error("ZEL_client::JoinRoom", "%s", "No client engine could be made for the room\n");
        return nullptr;
    }
    const uint16_t id = AllocateRoomId();
    *roomIdOut = id;
    WendRoom* room = made.get();
    // leave_room_helper closes this key again, and LeaveRoom waits on it.
    room->callback_key = callbacks_.Open();
    client_data.rooms[id] = std::move(made);
    return room;
}

ZEL_Error ZEL_client::RunLeaveRoom(uint16_t roomId) {
    log->Info("ZEL_LeaveRoom", "Room %u", roomId);
    const ZEL_Error result = LeaveRoom(roomId);
    if (result != ZEL_NO_ERROR) LogCallError("ZEL_LeaveRoom", result);
    return result;
}

ZEL_Error ZEL_client::LeaveRoom(uint16_t roomId) {
    // The key is copied out while the room still exists, because leave_room_helper erases the room
    // before the wait.
    TestCallbackGate::RoomKey left = 0;
    {
        ClientHold hold = HoldClient(true);
        if (client_data.state != kInitialised) return ZEL_NOT_INITIALISED;
        const WendRoom* room = FindRoom(roomId);
        if (room == nullptr) return ZEL_INVALID_ROOM_ID;
        left = room->callback_key;
        leave_room_helper(roomId, true);
    }
    // A callback of the room running on another thread may call in: waited for once the locks are let go.
    callbacks_.WaitUntilEnded({left});
    return ZEL_NO_ERROR;
}

// Tears a room down in order. The leave packet goes first, because SendRoomLeave needs
// room_server_conn and ReleaseRoomServer clears it. Then the state, callback key, server and
// manager attachments, tests and event handle go, and the id returns to the pool. An unknown id is
// ignored.
void ZEL_client::leave_room_helper(uint16_t roomId, bool sendLeave) {
    const auto entry = client_data.rooms.find(roomId);
    if (entry == client_data.rooms.end()) return;
    WendRoom* room = entry->second.get();
    if (sendLeave) SendRoomLeave(room);
    room->room_state = ROOM_STATE_SHUTDOWN;
    callbacks_.Close(room->callback_key);
    ReleaseRoomServer(room);
    ReleaseRoomManager(room);
    EndRoomTests(*room);
    platform::NativeHandle handle = -1;
    const ICEError got = room->ice->GetEventHandle(&handle);
    if (got != ICE_NO_ERROR) {
        ReportIceError(*log, "leave_room_helper:ice->GetEventHandle", got);
    } else {
        auto& handles = client_data.event_handles;
        const auto found = std::find(handles.begin(), handles.end(), handle);
        if (found != handles.end()) handles.erase(found);
    }
    client_data.rooms.erase(entry);
    // The freed id goes back to the pool, so AllocateRoomId hands it out again before it makes new
    // ones.
    client_data.free_room_ids.insert(roomId);
}

// A linear search for the first room with this GUID; roomIdOut may be null.
WendRoom* ZEL_client::FindRoomByGuid(const RoomGuid& guid, uint16_t* roomIdOut) {
    for (auto& [id, room] : client_data.rooms) {
        if (room->token.guid == guid) {
            if (roomIdOut != nullptr) *roomIdOut = id;
            return room.get();
        }
    }
    return nullptr;
}

WendRoom* ZEL_client::FindRoom(uint16_t roomId) {
    const auto entry = client_data.rooms.find(roomId);
    return entry != client_data.rooms.end() ? entry->second.get() : nullptr;
}

uint16_t ZEL_client::AllocateRoomId() {
    auto& pool = client_data.free_room_ids;
    if (pool.empty()) {
        // The pool is refilled ten ids at a time, and only when empty. With next_room_id 0, ids 0
        // to 9 go in and next_room_id becomes 10. The sums wrap in uint16_t: from 65530 the block
        // is 65530 to 65535 and 0 to 3, and next_room_id becomes 4.
        for (uint16_t i = 0; i < 10; ++i) pool.insert(static_cast<uint16_t>(client_data.next_room_id + i));
        client_data.next_room_id = static_cast<uint16_t>(client_data.next_room_id + 10);
    }
    // The first id in the pool's order is taken and removed.
    const uint16_t id = *pool.begin();
    pool.erase(pool.begin());
    return id;
}

// Copies the client settings a new room needs, reading each atomic setting once.
ZEL_client::NewRoomSettings ZEL_client::SettingsForNewRooms() const {
    NewRoomSettings settings;
    settings.game_name_short = client_data.game_name_short;
    settings.game_name_full = client_data.game_name_full;
    settings.echo_reduction = client_data.echo_reduction.load();
    settings.audio_logging = client_data.audio_logging.load();
    settings.log_lines = client_data.log_lines.load();
    settings.have_input_device_id = client_data.have_input_device_id;
    settings.input_device_id = client_data.input_device_id;
    settings.input_sub_device = client_data.input_sub_device;
    return settings;
}

// A copy of the room bookkeeping. The rooms themselves are counted, not copied.
ZEL_client::RoomBook ZEL_client::Rooms() const {
    RoomBook book;
    book.rooms = client_data.rooms.size();
    book.event_handles = client_data.event_handles;
    book.free_room_ids = client_data.free_room_ids;
    book.next_room_id = client_data.next_room_id;
    return book;
}
