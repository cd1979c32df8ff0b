#pragma once
// One voice room that the game has joined: the token that joined it, what the servers handed out, the
// player's position and lists, the state machine's fields, the room's lock and its own client engine.

#include "client/zel.h"
#include "engine/device_identity.h"
#include "engine/ice_client.h"
#include "foundation/ipv4_address.h"
#include "foundation/resource_lock.h"
#include "foundation/time_value.h"
#include "protocol/packet.h"
#include "protocol/room_token.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

class EngineFactory;

enum RoomState : int32_t {
    ROOM_STATE_INIT = 0,
    ROOM_STATE_RM_DELAY = 1,
    ROOM_STATE_RM_CONNECT = 2,
    ROOM_STATE_RM_CONNECTED = 3,
    ROOM_STATE_RM_RQSENT = 4,
    ROOM_STATE_RM_RINFRECEIVED = 5,
    ROOM_STATE_RS_CONNECT = 6,
    ROOM_STATE_RS_CONNECTED = 7,
    ROOM_STATE_RS_RJSENT = 8,
    ROOM_STATE_RS_RJRRECEIVED = 9,
    ROOM_STATE_AS_CONNECT = 10,
    ROOM_STATE_AS_CONNECTED = 11,
    ROOM_STATE_FAILED = 12,
    ROOM_STATE_SHUTDOWN = 13,
};

struct RoomStateLogEntry {
    TimeValue time;
    int32_t state = ROOM_STATE_INIT;
};

class WendRoom {
public:
    static constexpr size_t kMaxPlayerName = 255;

    // Makes the room's engine, configures it with the audio port and the game's names (empty names are left
    // to the engine) and starts it; the tick manager's thread is started last.
    WendRoom(EngineFactory& engines, uint16_t audioPort, const std::string& gameNameShort,
             const std::string& gameNameFull);
    // Drops the queued packets and destroys the engine.
    ~WendRoom();
    WendRoom(const WendRoom&) = delete;
    WendRoom& operator=(const WendRoom&) = delete;

    // The room's text form for the state dump, each line starting with the prefix; made under room_lock.
    std::string ToText(const std::string& prefix);

    // ---- Room state machine ----
    // When the room was first seen in its present state (the newest state-log entry); timeouts count from it.
    const TimeValue& StateEnteredAt() const { return room_state_log.back().time; }
    // The state log keeps at most this many entries.
    static constexpr size_t kStateLogEntries = 99;
    // ---- end of the room state machine ----

    RoomToken token{RoomToken::kDecodeClient};
    uint64_t game_player_id = UINT64_MAX;
    std::string game_player_name;
    uint64_t wend_player_id = UINT64_MAX;
    uint16_t wend_game_id = 0xFFFF;
    uint32_t wend_room_id = 0xFFFFFFFF;
    IPv4Address room_manager_ip;
    uint16_t room_manager_port = 0;
    IPv4Address room_server_ip;
    uint16_t room_server_port = 0;
    ICEClient* ice = nullptr;  // owned; made and destroyed through the factory
    IPv4Address as_ip;
    uint16_t as_port = 0;
    uint16_t local_port = 0;
    int32_t renderer = 3;
    DeviceGUID speaker_id;
    int32_t speaker_sub_device = 0;
    bool speaker_valid = false;
    DeviceGUID mic_id;
    int32_t mic_sub_device = 0;
    bool mic_valid = false;
    uint8_t channel_mapping = 0;
    bool muted_myself = false;
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    uint16_t yaw = 0;
    int16_t pitch = 0;
    int16_t roll = 0;
    bool pos_valid = false;
    bool pos_dirty = false;
    TimeValue last_pos_sent;
    TimeValue last_ping_sent;
    std::set<uint64_t> muted_players;
    std::map<uint64_t, float> emphasised_players;
    std::unique_ptr<ResourceLock> room_lock;
    ZEL_Error last_error = 0;
    int32_t room_state = ROOM_STATE_INIT;
    int32_t rm_retries = 0;
    int32_t rs_retries = 0;
    std::deque<RoomStateLogEntry> room_state_log;
    TimeValue next_as_check;
    TimeValue next_rm_retry;
    bool room_manager_reconn = false;
    bool room_manager_conn = false;
    bool room_server_reconn = false;
    bool room_server_conn = false;
    bool no_rm_fallback = false;
    std::deque<std::unique_ptr<Packet::Packet>> outgoing;
    // The room's key at the client's test-callback gate; never a former room's, though ids are reused.
    uint64_t callback_key = 0;

private:
    EngineFactory& engines_;
};
