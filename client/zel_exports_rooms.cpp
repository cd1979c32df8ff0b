// The exported room operations: position, mutes, emphasis, volume, codec, voice font, statistics and the
// talking flags.

#include "client/export_call.h"

extern "C" {

// Unlike most room exports, position updates write no LogCall line. Coordinates and angles reach
// the client in their given integer types, with no conversion here.
ZEL_Error ZEL_SetRoomPosition(uint16_t room_id, int32_t x, int32_t y, int32_t z, uint16_t yaw, int16_t pitch,
                              int16_t roll) {
    ZEL_client& client = ZEL_client::Instance();
    return RunLogged(client, "ZEL_SetRoomPosition",
                     [&] { return client.SetRoomPosition(room_id, x, y, z, yaw, pitch, roll); });
}

ZEL_Error ZEL_MutePlayer(uint16_t room_id, uint64_t game_player_id) {
    ZEL_client& client = ZEL_client::Instance();
    // game_player_id is cast to unsigned long long to match %llu, because uint64_t may be a
    // different type.
    client.LogCall("ZEL_MutePlayer", "Room %u, player %llu", room_id,
                   static_cast<unsigned long long>(game_player_id));
    return RunLogged(client, "ZEL_MutePlayer", [&] { return client.MutePlayer(room_id, game_player_id); });
}

ZEL_Error ZEL_UnMutePlayer(uint16_t room_id, uint64_t game_player_id) {
    ZEL_client& client = ZEL_client::Instance();
    client.LogCall("ZEL_UnMutePlayer", "Room %u, player %llu", room_id,
                   static_cast<unsigned long long>(game_player_id));
    return RunLogged(client, "ZEL_UnMutePlayer", [&] { return client.UnMutePlayer(room_id, game_player_id); });
}

ZEL_Error ZEL_MuteMyself(uint16_t room_id) {
    ZEL_client& client = ZEL_client::Instance();
    client.LogCall("ZEL_MuteMyself", "Room %u", room_id);
    return RunLogged(client, "ZEL_MuteMyself", [&] { return client.MuteMyself(room_id); });
}

ZEL_Error ZEL_UnMuteMyself(uint16_t room_id) {
    ZEL_client& client = ZEL_client::Instance();
    client.LogCall("ZEL_UnMuteMyself", "Room %u", room_id);
    return RunLogged(client, "ZEL_UnMuteMyself", [&] { return client.UnMuteMyself(room_id); });
}

ZEL_Error ZEL_PlayerEmphasis(uint16_t room_id, uint64_t game_player_id, float gain) {
    ZEL_client& client = ZEL_client::Instance();
    // The float gain is passed as double to match %f. The client still receives the original
    // float.
    client.LogCall("ZEL_PlayerEmphasis", "Room %u, player %llu, gain %f", room_id,
                   static_cast<unsigned long long>(game_player_id), static_cast<double>(gain));
    return RunLogged(client, "ZEL_PlayerEmphasis",
                     [&] { return client.PlayerEmphasis(room_id, game_player_id, gain); });
}

ZEL_Error ZEL_SetRoomVolume(uint16_t room_id, float volume) {
    ZEL_client& client = ZEL_client::Instance();
    client.LogCall("ZEL_SetRoomVolume", "Room %u, volume %f", room_id, static_cast<double>(volume));
    return RunLogged(client, "ZEL_SetRoomVolume", [&] { return client.SetRoomVolume(room_id, volume); });
}

ZEL_Error ZEL_MuteRoom(uint16_t room_id) {
    ZEL_client& client = ZEL_client::Instance();
    client.LogCall("ZEL_MuteRoom", "Room %u", room_id);
    return RunLogged(client, "ZEL_MuteRoom", [&] { return client.MuteRoom(room_id); });
}

ZEL_Error ZEL_UnMuteRoom(uint16_t room_id) {
    ZEL_client& client = ZEL_client::Instance();
    client.LogCall("ZEL_UnMuteRoom", "Room %u", room_id);
    return RunLogged(client, "ZEL_UnMuteRoom", [&] { return client.UnMuteRoom(room_id); });
}

ZEL_Error ZEL_SetRoomCodec(uint16_t room_id, int32_t codec) {
    ZEL_client& client = ZEL_client::Instance();
    // The codec number is forwarded as an int32_t without any check here.
    client.LogCall("ZEL_SetRoomCodec", "Room %u, codec %d", room_id, codec);
    return RunLogged(client, "ZEL_SetRoomCodec", [&] { return client.SetRoomCodec(room_id, codec); });
}

ZEL_Error ZEL_SetRoomVoiceFont(uint16_t room_id, int32_t font, float pitch, float timbre) {
    ZEL_client& client = ZEL_client::Instance();
    // The font number and its pitch and timbre floats are logged together, then forwarded as they
    // are.
    client.LogCall("ZEL_SetRoomVoiceFont", "Room %u, voice font %d %f %f", room_id, font,
                   static_cast<double>(pitch), static_cast<double>(timbre));
    return RunLogged(client, "ZEL_SetRoomVoiceFont",
                     [&] { return client.SetRoomVoiceFont(room_id, font, pitch, timbre); });
}

// Like the position update, the statistics query writes no LogCall line of its own.
ZEL_Error ZEL_GetRoomStats(uint16_t room_id, ZEL_RoomStats* out) {
    ZEL_client& client = ZEL_client::Instance();
    return RunLogged(client, "ZEL_GetRoomStats", [&] { return client.GetRoomStats(room_id, out); });
}

// Its failures are logged under the statistics' tag.
ZEL_Error ZEL_GetTalkingFlags(uint16_t room_id, uint64_t* player_ids, uint8_t* flags, uint32_t* count) {
    ZEL_client& client = ZEL_client::Instance();
    return RunLogged(client, "ZEL_GetRoomStats",
                     [&] { return client.GetTalkingFlags(room_id, player_ids, flags, count); });
}

}  // extern "C"
