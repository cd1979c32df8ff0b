// The room operations: position, muting, emphasis, room volume and mute, codec, voice font, statistics and
// talking flags.

#include "client/result_codes.h"
#include "client/room_frame.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Yaw must lie in 0 to kMaxYaw; pitch and roll are shifted up by half their span and then compared
// with the span.
constexpr uint16_t kMaxYaw = 359;
constexpr uint16_t kPitchSpan = 180;  // -90 to 90
constexpr uint16_t kRollSpan = 360;   // -180 to 180
constexpr float kMaxGain = 255.0f;
constexpr float kMaxVolume = 10.0f;
constexpr int32_t kCodecTcs8 = 20;
constexpr int32_t kCodecTcs16 = 21;
// Fonts 0 to kLastPresetFont are presets. Only kCustomFont uses the pitch and timbre given to
// SetRoomVoiceFont.
constexpr int32_t kCustomFont = 120;
constexpr int32_t kLastPresetFont = 3;
constexpr PathFlags kBothOutputs = PATH_SPATIAL | PATH_WALKIE_TALKIE;

constexpr ZEL_Error kPass = ZEL_NO_ERROR;

// Also false for NaN.
bool Within(float value, float low, float high) { return value >= low && value <= high; }

}  // namespace

ZEL_Error ZEL_client::SetRoomPosition(uint16_t roomId, int32_t x, int32_t y, int32_t z, uint16_t yaw,
                                      int16_t pitch, int16_t roll) {
    // Only the arguments are read here. A rotation outside the ranges answers
    // ZEL_ROTATION_OUT_OF_BOUNDS.
    const auto bounds = [&](WendRoom&) -> ZEL_Error {
        // Shifting by half the span and casting to uint16_t turns any value below the range into a
        // large number, so one comparison covers both ends. Pitch -91 gives -1, which casts to
        // 65535 and is above 180. Pitch 90 gives 180 and passes. Roll -180 gives 0 and passes.
        const bool outside = yaw > kMaxYaw || static_cast<uint16_t>(pitch + 90) > kPitchSpan ||
                             static_cast<uint16_t>(roll + 180) > kRollSpan;
        return outside ? ZEL_ROTATION_OUT_OF_BOUNDS : kPass;
    };
    return WithRoom(roomId, kNothingBefore, bounds, true, [&](WendRoom& room) -> ZEL_Error {
        // Only a room's first position is logged. Later ones come after pos_valid is set below and
        // are not logged.
        if (!room.pos_valid) {
            log->Critical("ZEL_SetRoomPosition", "Room %u, x %d, y %d, z %d, yaw %u, pitch %d, roll %d", roomId, x, y,
                          z, unsigned{yaw}, int{pitch}, int{roll});
        }
        // The first position is a change even at the origin, which the room's zeros would otherwise match.
        if (!room.pos_valid || x != room.x || y != room.y || z != room.z || yaw != room.yaw ||
            pitch != room.pitch || roll != room.roll) {
            room.x = x;
            room.y = y;
            room.z = z;
            room.yaw = yaw;
            room.pitch = pitch;
            room.roll = roll;
            // pos_dirty is raised only when some value differs, so sending the same position again
            // leaves it as it was.
            room.pos_dirty = true;
        }
        room.pos_valid = true;
        // The rotation goes to the engine on every call, changed or not, and the engine's error,
        // mapped, is the call's result.
        const ICEError set = room.ice->SetRotation_npr(yaw, pitch, roll);
        ReportIceError(*log, "SetRoomPosition:ice->SetRotation_npr", set);
        return MapIceError(set);
    });
}

ZEL_Error ZEL_client::MuteMyself(uint16_t roomId) {
    return WithRoom(roomId, kNothingBefore, kNothingOnRoom, true, [](WendRoom& room) -> ZEL_Error {
        // An empty channel list stops this client's voice going into any channel.
        room.ice->OnlyTalkInto(nullptr, 0);
        room.muted_myself = true;
        return kPass;
    });
}

ZEL_Error ZEL_client::UnMuteMyself(uint16_t roomId) {
    return WithRoom(roomId, kNothingBefore, kNothingOnRoom, true, [](WendRoom& room) -> ZEL_Error {
        // Talks again into the single channel held in channel_mapping, which handle_roomjoinreply
        // fills from the server's reply.
        room.ice->OnlyTalkInto(&room.channel_mapping, 1);
        room.muted_myself = false;
        return kPass;
    });
}

ZEL_Error ZEL_client::MutePlayer(uint16_t roomId, uint64_t gamePlayerId) {
    // A player cannot mute themself: their own game id is refused with ZEL_INVALID_PARAMETER.
    const auto notSelf = [&](WendRoom& room) -> ZEL_Error {
        return gamePlayerId == room.game_player_id ? ZEL_INVALID_PARAMETER : kPass;
    };
    return WithRoom(roomId, kNothingBefore, notSelf, true, [&](WendRoom& room) -> ZEL_Error {
        // The whole mute list goes to the room server on each call, even when the id was already
        // muted.
        room.muted_players.insert(gamePlayerId);
        SendMuteList(&room);
        return kPass;
    });
}

ZEL_Error ZEL_client::UnMutePlayer(uint16_t roomId, uint64_t gamePlayerId) {
    const auto notSelf = [&](WendRoom& room) -> ZEL_Error {
        return gamePlayerId == room.game_player_id ? ZEL_INVALID_PARAMETER : kPass;
    };
    return WithRoom(roomId, kNothingBefore, notSelf, true, [&](WendRoom& room) -> ZEL_Error {
        // Unmuting an id that was never muted still sends the list.
        room.muted_players.erase(gamePlayerId);
        SendMuteList(&room);
        return kPass;
    });
}

ZEL_Error ZEL_client::PlayerEmphasis(uint16_t roomId, uint64_t gamePlayerId, float gain) {
    // Checked on the argument alone; 0 and kMaxGain both pass.
    const auto gainWithin = [&]() -> ZEL_Error {
        return Within(gain, 0.0f, kMaxGain) ? kPass : ZEL_INVALID_PARAMETER;
    };
    // A failed room answers 19 before the check of the player, and there is no second FAILED check.
    const auto onRoom = [&](WendRoom& room) -> ZEL_Error {
        if (room.room_state == ROOM_STATE_FAILED) return ZEL_ROOM_FAILED;
        return gamePlayerId == room.game_player_id ? ZEL_INVALID_PARAMETER : kPass;
    };
    return WithRoom(roomId, gainWithin, onRoom, false, [&](WendRoom& room) -> ZEL_Error {
        auto& emphasised = room.emphasised_players;
        const auto entry = emphasised.find(gamePlayerId);
        // Traced: setting 1.5 for a new id adds it and sends. Setting 1.5 again returns without
        // sending. Setting 1.0 then removes it and sends. Setting 1.0 once more finds nothing and
        // sends nothing.
        if (gain == 1.0f) {
            // Gain 1 is no emphasis at all: the entry goes.
            if (entry == emphasised.end()) return kPass;
            emphasised.erase(entry);
        } else if (entry == emphasised.end()) {
            emphasised.emplace(gamePlayerId, gain);
        } else if (entry->second == gain) {
            return kPass;
        } else {
            entry->second = gain;
        }
        SendEmphasisList(&room);
        return kPass;
    });
}

ZEL_Error ZEL_client::MuteRoom(uint16_t roomId) {
    return WithRoom(roomId, kNothingBefore, kNothingOnRoom, true, [](WendRoom& room) -> ZEL_Error {
        // Muting the room goes to the engine alone. Unlike MuteMyself, no flag on the room records
        // it.
        room.ice->Mute(true);
        return kPass;
    });
}

ZEL_Error ZEL_client::UnMuteRoom(uint16_t roomId) {
    return WithRoom(roomId, kNothingBefore, kNothingOnRoom, true, [](WendRoom& room) -> ZEL_Error {
        room.ice->Mute(false);
        return kPass;
    });
}

ZEL_Error ZEL_client::SetRoomVolume(uint16_t roomId, float volume) {
    const auto volumeWithin = [&]() -> ZEL_Error {
        return Within(volume, 0.0f, kMaxVolume) ? kPass : ZEL_INVALID_PARAMETER;
    };
    return WithRoom(roomId, volumeWithin, kNothingOnRoom, true, [&](WendRoom& room) -> ZEL_Error {
        // One volume covers both the spatial and the walkie-talkie outputs. The range is 0 to
        // kMaxVolume inclusive.
        room.ice->SetVolume(kBothOutputs, volume);
        return kPass;
    });
}

ZEL_Error ZEL_client::SetRoomCodec(uint16_t roomId, int32_t codec) {
    const auto codecAllowed = [&](WendRoom& room) -> ZEL_Error {
        // The codec must be one of the two known ids before the token is read. A token codec of 0
        // leaves the choice free; any other value allows only itself. So a token fixing
        // kCodecTcs16 refuses kCodecTcs8 with ZEL_TOKEN_FIXES_CODEC.
        if (codec != kCodecTcs8 && codec != kCodecTcs16) return ZEL_CODEC_INVALID;
        const uint8_t fixed = room.token.GetClientData().codec_id;
        return fixed != 0 && fixed != codec ? ZEL_TOKEN_FIXES_CODEC : kPass;
    };
    return WithRoom(roomId, kNothingBefore, codecAllowed, true, [&](WendRoom& room) -> ZEL_Error {
        const ICEError set = room.ice->SetCodec(codec);
        ReportIceError(*log, "SetRoomCodec:ice->SetCodec", set);
        return MapIceError(set);
    });
}

ZEL_Error ZEL_client::SetRoomVoiceFont(uint16_t roomId, int32_t font, float pitch, float timbre) {
    const auto known = [&](WendRoom&) -> ZEL_Error {
        if ((font >= 0 && font <= kLastPresetFont) || font == kCustomFont) return kPass;
        // A negative font is logged through its uint32_t cast, so -1 prints as 4294967295.
        log->Error("SetRoomVoiceFont", "Unknown voice font: %u\n", static_cast<uint32_t>(font));
        return ZEL_INVALID_PARAMETER;
    };
    return WithRoom(roomId, kNothingBefore, known, true, [&](WendRoom& room) -> ZEL_Error {
        // pitch and timbre are used only for kCustomFont; a preset ignores them.
        const ICEError set =
            font == kCustomFont ? room.ice->SetCustomVoiceFont(pitch, timbre) : room.ice->SetVoiceFont(font);
        ReportIceError(*log, "SetRoomVoiceFont:ice->SetCustomVoiceFont", set);
        return MapIceError(set);
    });
}

ZEL_Error ZEL_client::GetRoomStats(uint16_t roomId, ZEL_RoomStats* out) {
    const auto outGiven = [&]() -> ZEL_Error {
        if (out == nullptr) return ZEL_NULL_PARAMETER;
        // Written before the room is looked up, so the caller's record has a status even when the
        // call goes no further.
        out->status = ZEL_ROOM_STATUS_CONNECTING;
        return kPass;
    };
    return WithRoom(roomId, outGiven, kNothingOnRoom, false, [&](WendRoom& room) -> ZEL_Error {
        const ICEStats stats = room.ice->GetStats();
        out->connection_port = client_data.connection_port;
        out->local_port = stats.local_port;
        out->talking_volume = stats.own_level;
        out->mic_volume_down = static_cast<int32_t>(stats.loud);
        out->input_level = stats.capture_level;
        // Copies no more levels than the record holds. With 10 engine levels and a record of 8
        // slots, 8 are copied and channel_count is 8.
        const uint32_t channels = std::min<uint32_t>(stats.output_level_count, std::size(out->output_levels));
        out->channel_count = static_cast<int32_t>(channels);
        std::copy_n(stats.output_levels, channels, out->output_levels);
        // The game's record need not be zeroed: no level beyond the channels may keep what it held.
        std::fill(std::begin(out->output_levels) + channels, std::end(out->output_levels), 0.0f);
        // This relies on the state order: every state below ROOM_STATE_AS_CONNECTED reports
        // connecting with the room's last error. A connected room reports no error, whatever
        // last_error holds.
        if (room.room_state < ROOM_STATE_AS_CONNECTED) {
            out->status = ZEL_ROOM_STATUS_CONNECTING;
            out->last_error = room.last_error;
        } else if (room.room_state == ROOM_STATE_FAILED) {
            out->status = ZEL_ROOM_STATUS_FAILED;
            out->last_error = room.last_error;
        } else {
            out->status = ZEL_ROOM_STATUS_CONNECTED;
            out->last_error = ZEL_NO_ERROR;
        }
        return kPass;
    });
}

ZEL_Error ZEL_client::GetTalkingFlags(uint16_t roomId, uint64_t* playerIds, uint8_t* flags, uint32_t* count) {
    const auto countGiven = [&]() -> ZEL_Error { return count == nullptr ? ZEL_NULL_PARAMETER : kPass; };
    return WithRoom(roomId, countGiven, kNothingOnRoom, false, [&](WendRoom& room) -> ZEL_Error {
        // Only count is checked here; playerIds and flags go straight to the engine. The engine's
        // null-parameter and too-big errors get client codes of their own.
        const ICEError got = room.ice->GetTalkingFlags(playerIds, flags, count);
        ReportIceError(*log, "GetTalkingFlags:ice->GetTalkingFlags", got);
        switch (got) {
        case ICE_NULL_PARAMETER: return ZEL_NULL_PARAMETER;
        case ICE_DATA_TOO_BIG: return ZEL_ARRAY_TOO_SMALL;
        default: return MapIceError(got);
        }
    });
}
