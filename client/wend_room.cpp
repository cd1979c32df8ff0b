/*
 * Builds and tears down one room and writes its fields as text. The constructor sets the timers to
 * the construction time and logs INIT, so the state log is never empty. It then asks the factory
 * for an engine, configures and starts it only when one is returned, and starts the auto ticker
 * either way. The destructor marks the room shut down, drops its queued packets and hands the
 * engine back to the same factory. ToText reads every field under room_lock.
 */
#include "client/wend_room.h"

#include "client/client_text.h"
#include "client/engine_factory.h"
#include "foundation/clock_time.h"
#include "foundation/date_text.h"
#include "foundation/log_text.h"

#include <sstream>

WendRoom::WendRoom(EngineFactory& engines, uint16_t audioPort, const std::string& gameNameShort,
                   const std::string& gameNameFull)
    : local_port(audioPort), engines_(engines) {
    TimeValue now;
    TimeNowFromSystemTime(&now);
    last_pos_sent = now;
    last_ping_sent = now;
    next_as_check = now;
    next_rm_retry = now;
    // StateEnteredAt reads back() of this deque, which must not be empty; this first entry ensures
    // that.
    room_state_log.push_back({now, ROOM_STATE_INIT});
    room_lock = std::make_unique<ResourceLockImpl>();
    // Create may answer null, as SystemEngines::Create does; the room then has no engine and the
    // configuring below is skipped.
    ice = engines_.Create();
    if (ice != nullptr) {
        ICEConfig config;
        config.port = local_port;
        // The c_str pointers point into the caller's strings and stay valid only for this call.
        config.game_name_short = gameNameShort.empty() ? nullptr : gameNameShort.c_str();
        config.game_name_full = gameNameFull.empty() ? nullptr : gameNameFull.c_str();
        ice->Configure(&config, 0);
        ice->Start();
    }
    // Started even when the room has no engine.
    engines_.StartAutoTicker();
}

WendRoom::~WendRoom() {
    room_state = ROOM_STATE_SHUTDOWN;
    outgoing.clear();
    // Destroy gets null when Create failed; SystemEngines deletes it, and deleting null does
    // nothing.
    engines_.Destroy(ice);
    ice = nullptr;
}

std::string WendRoom::ToText(const std::string& prefix) {
    // Held for the whole text, so no field changes while it is written.
    ScopedLock hold(room_lock.get());
    std::ostringstream out;
    out << token.Print(prefix);
    // Writes the prefix and label and returns the stream, so each field's value chains after it.
    const auto line = [&](const char* label) -> std::ostream& { return out << prefix << label; };
    line("game_player_id = ") << game_player_id << "\n";
    line("game_player_name = ") << LogText(game_player_name).c_str() << "\n";
    line("wend_player_id = ") << wend_player_id << "\n";
    line("wend_game_id = ") << wend_game_id << "\n";
    line("wend_room_id = ") << wend_room_id << "\n";
    line("room_manager_ip = ") << room_manager_ip.ToString() << "\n";
    line("room_manager_port = ") << room_manager_port << "\n";
    line("room_server_ip = ") << room_server_ip.ToString() << "\n";
    line("room_server_port = ") << room_server_port << "\n";
    line("ice = ") << static_cast<const void*>(ice) << "\n";
    line("as_ip = ") << as_ip.ToString() << "\n";
    line("as_port = ") << as_port << "\n";
    line("local_port = ") << local_port << "\n";
    line("renderer = ") << renderer << "\n";
    line("speaker_id = ") << DeviceGUIDText(speaker_id) << "\n";
    line("speaker_sub_device = ") << speaker_sub_device << "\n";
    // int{} and unsigned{} print bools and the uint8_t as numbers; a uint8_t alone would print as
    // a character.
    line("speaker_valid = ") << int{speaker_valid} << "\n";
    line("mic_id = ") << DeviceGUIDText(mic_id) << "\n";
    line("mic_sub_device = ") << mic_sub_device << "\n";
    line("mic_valid = ") << int{mic_valid} << "\n";
    line("channel_mapping = ") << unsigned{channel_mapping} << "\n";
    line("muted_myself = ") << int{muted_myself} << "\n";
    line("x = ") << x << ", y = " << y << ", z = " << z << ", yaw = " << yaw << ", pitch = " << pitch
                 << ", roll = " << roll << "\n";
    line("pos_valid = ") << int{pos_valid} << "\n";
    line("pos_dirty = ") << int{pos_dirty} << "\n";
    line("last_pos_sent = ") << FormatDateTimeUtc(last_pos_sent) << "\n";
    line("last_ping_sent = ") << FormatDateTimeUtc(last_ping_sent) << "\n";
    line("muted players = ");
    // With muted players {7, 9} the line reads "7, 9": the separator is empty before the first id
    // only.
    const char* separator = "";
    for (uint64_t id : muted_players) {
        out << separator << id;
        separator = ", ";
    }
    out << "\n";
    line("emphasised players = ");
    separator = "";
    for (const auto& [id, gain] : emphasised_players) {
        out << separator << id << ":" << gain;
        separator = ", ";
    }
    out << "\n";
    line("last_error = ") << last_error << "\n";
    line("rm_retries = ") << rm_retries << "\n";
    line("rs_retries = ") << rs_retries << "\n";
    line("room_state = ") << room_state << "\n";
    line("room_state_log = ") << room_state << "\n";
    for (const RoomStateLogEntry& entry : room_state_log) {
        // Oldest first, one tab-indented line per entry, each with its state and time.
        out << prefix << "\tstate = " << entry.state << " (" << FormatDateTimeUtc(entry.time) << ")\n";
    }
    line("next_as_check = ") << FormatDateTimeUtc(next_as_check) << "\n";
    line("next_rm_retry = ") << FormatDateTimeUtc(next_rm_retry) << "\n";
    line("room_manager_reconn = ") << int{room_manager_reconn} << "\n";
    line("room_manager_conn = ") << int{room_manager_conn} << "\n";
    line("room_server_reconn = ") << int{room_server_reconn} << "\n";
    line("room_server_conn = ") << int{room_server_conn} << "\n";
    line("no_rm_fallback = ") << int{no_rm_fallback} << "\n";
    return out.str();
}
