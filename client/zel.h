/* The game's view of the library: result codes and the records that cross the exported functions.
 *
 * Usable from C and C++. Records are little-endian with the byte offsets checked below. A pointer is 8 bytes
 * on this platform: the two records that hold pointers (ZEL_Config and ZEL_StateDump) are laid out for that,
 * and nowhere else does a layout depend on it. */
#ifndef ZEL_H
#define ZEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define ZEL_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define ZEL_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

#define ZEL_EXPORT __attribute__((visibility("default")))

/* 0 success; see ZEL_ErrorToString for the others. */
typedef int32_t ZEL_Error;

/* A device's identifier: a four-character tag, then 20 bytes that the tag explains. */
typedef struct ZEL_DeviceGUID {
    uint8_t bytes[24];
} ZEL_DeviceGUID;

/* Argument of ZEL_Initialise. */
typedef struct ZEL_Config {
    uint16_t port;               /* local UDP port of the room-protocol connection */
    /* 2 bytes of padding, then (8-byte pointers here) 4 more before the first pointer */
    const char* game_name_short; /* 2 to 16 characters, or null; 8-byte pointer, offset 8 */
    const char* game_name_full;  /* 2 to 255 characters, or null; 8-byte pointer, offset 16 */
} ZEL_Config;

typedef struct ZEL_InputDeviceInfo {
    ZEL_DeviceGUID id;
    uint32_t subdevice;
    char name[256];       /* always NUL-terminated */
    uint32_t device_flag; /* the device list's flag, unchanged */
    uint32_t fake;        /* 1 for a fake device */
} ZEL_InputDeviceInfo;

typedef struct ZEL_OutputDeviceInfo {
    ZEL_DeviceGUID id;
    uint32_t subdevice;
    char name[256];
    uint32_t device_flag;
    uint32_t fake;
    int32_t render_type; /* 1 mono, 2 headphones, 3 stereo, 4 5.1, 5 7.1 */
} ZEL_OutputDeviceInfo;

typedef struct ZEL_RoomStats {
    int32_t status;     /* 0 connecting, 1 connected, 2 failed */
    int32_t last_error; /* a ZEL_Error */
    uint16_t connection_port;
    uint16_t local_port;
    uint8_t talking_volume;
    uint8_t padding[3];
    int32_t mic_volume_down;
    float input_level;
    int32_t channel_count; /* at most 8 */
    float output_levels[8];
} ZEL_RoomStats;

/* Made by ZEL_CreateStateDump and released only by ZEL_DeleteStateDump. */
typedef struct ZEL_StateDump {
    char text_name[256];
    uint32_t text_size; /* without the terminating NUL */
    char* text;         /* 8-byte pointer here: offset 264 after 4 bytes of padding */
    char zip_name[256]; /* empty without an archive; offset 272 */
    uint32_t zip_size;  /* offset 528 */
    void* zip_data;     /* 8-byte pointer here: offset 536 after 4 bytes of padding; null without an archive */
} ZEL_StateDump;

typedef void (*ZEL_TestCallback)(ZEL_Error result, void* user);

ZEL_STATIC_ASSERT(sizeof(ZEL_DeviceGUID) == 24, "ZEL_DeviceGUID");

ZEL_STATIC_ASSERT(offsetof(ZEL_Config, port) == 0, "ZEL_Config.port");
ZEL_STATIC_ASSERT(offsetof(ZEL_Config, game_name_short) == 8, "ZEL_Config.game_name_short");
ZEL_STATIC_ASSERT(offsetof(ZEL_Config, game_name_full) == 16, "ZEL_Config.game_name_full");
ZEL_STATIC_ASSERT(sizeof(ZEL_Config) == 24, "ZEL_Config");

ZEL_STATIC_ASSERT(offsetof(ZEL_InputDeviceInfo, id) == 0, "ZEL_InputDeviceInfo.id");
ZEL_STATIC_ASSERT(offsetof(ZEL_InputDeviceInfo, subdevice) == 24, "ZEL_InputDeviceInfo.subdevice");
ZEL_STATIC_ASSERT(offsetof(ZEL_InputDeviceInfo, name) == 28, "ZEL_InputDeviceInfo.name");
ZEL_STATIC_ASSERT(offsetof(ZEL_InputDeviceInfo, device_flag) == 284, "ZEL_InputDeviceInfo.device_flag");
ZEL_STATIC_ASSERT(offsetof(ZEL_InputDeviceInfo, fake) == 288, "ZEL_InputDeviceInfo.fake");
ZEL_STATIC_ASSERT(sizeof(ZEL_InputDeviceInfo) == 292, "ZEL_InputDeviceInfo");

ZEL_STATIC_ASSERT(offsetof(ZEL_OutputDeviceInfo, id) == 0, "ZEL_OutputDeviceInfo.id");
ZEL_STATIC_ASSERT(offsetof(ZEL_OutputDeviceInfo, subdevice) == 24, "ZEL_OutputDeviceInfo.subdevice");
ZEL_STATIC_ASSERT(offsetof(ZEL_OutputDeviceInfo, name) == 28, "ZEL_OutputDeviceInfo.name");
ZEL_STATIC_ASSERT(offsetof(ZEL_OutputDeviceInfo, device_flag) == 284, "ZEL_OutputDeviceInfo.device_flag");
ZEL_STATIC_ASSERT(offsetof(ZEL_OutputDeviceInfo, fake) == 288, "ZEL_OutputDeviceInfo.fake");
ZEL_STATIC_ASSERT(offsetof(ZEL_OutputDeviceInfo, render_type) == 292, "ZEL_OutputDeviceInfo.render_type");
ZEL_STATIC_ASSERT(sizeof(ZEL_OutputDeviceInfo) == 296, "ZEL_OutputDeviceInfo");

ZEL_STATIC_ASSERT(offsetof(ZEL_RoomStats, status) == 0, "ZEL_RoomStats.status");
ZEL_STATIC_ASSERT(offsetof(ZEL_RoomStats, last_error) == 4, "ZEL_RoomStats.last_error");
ZEL_STATIC_ASSERT(offsetof(ZEL_RoomStats, connection_port) == 8, "ZEL_RoomStats.connection_port");
ZEL_STATIC_ASSERT(offsetof(ZEL_RoomStats, local_port) == 10, "ZEL_RoomStats.local_port");
ZEL_STATIC_ASSERT(offsetof(ZEL_RoomStats, talking_volume) == 12, "ZEL_RoomStats.talking_volume");
ZEL_STATIC_ASSERT(offsetof(ZEL_RoomStats, mic_volume_down) == 16, "ZEL_RoomStats.mic_volume_down");
ZEL_STATIC_ASSERT(offsetof(ZEL_RoomStats, input_level) == 20, "ZEL_RoomStats.input_level");
ZEL_STATIC_ASSERT(offsetof(ZEL_RoomStats, channel_count) == 24, "ZEL_RoomStats.channel_count");
ZEL_STATIC_ASSERT(offsetof(ZEL_RoomStats, output_levels) == 28, "ZEL_RoomStats.output_levels");
ZEL_STATIC_ASSERT(sizeof(ZEL_RoomStats) == 60, "ZEL_RoomStats");

ZEL_STATIC_ASSERT(offsetof(ZEL_StateDump, text_name) == 0, "ZEL_StateDump.text_name");
ZEL_STATIC_ASSERT(offsetof(ZEL_StateDump, text_size) == 256, "ZEL_StateDump.text_size");
ZEL_STATIC_ASSERT(offsetof(ZEL_StateDump, text) == 264, "ZEL_StateDump.text");
ZEL_STATIC_ASSERT(offsetof(ZEL_StateDump, zip_name) == 272, "ZEL_StateDump.zip_name");
ZEL_STATIC_ASSERT(offsetof(ZEL_StateDump, zip_size) == 528, "ZEL_StateDump.zip_size");
ZEL_STATIC_ASSERT(offsetof(ZEL_StateDump, zip_data) == 536, "ZEL_StateDump.zip_data");
ZEL_STATIC_ASSERT(sizeof(ZEL_StateDump) == 544, "ZEL_StateDump");

/* The game's event: a descriptor that becomes readable (poll) while callbacks wait for ZEL_DoCallbacks. */
typedef int ZEL_EventHandle;

/* The exported functions. Every one may be called from any thread; those marked "all" wait until no other
 * call is inside the library and must not be called from a test callback. */

/* Lifecycle ("all"). app_version is "major.minor.patch"; ZEL_Shutdown must run before the process exits. */
ZEL_EXPORT ZEL_Error ZEL_Initialise(const ZEL_Config* config, const char* app_version);
ZEL_EXPORT ZEL_Error ZEL_Shutdown(void);

/* Rooms ("all"). */
ZEL_EXPORT ZEL_Error ZEL_JoinRoom(const char* token, uint64_t game_player_id, const char* player_name,
                                  uint16_t audio_port, uint16_t* room_id_out);
ZEL_EXPORT ZEL_Error ZEL_LeaveRoom(uint16_t room_id);

/* Room operations. */
ZEL_EXPORT ZEL_Error ZEL_SetRoomPosition(uint16_t room_id, int32_t x, int32_t y, int32_t z, uint16_t yaw,
                                         int16_t pitch, int16_t roll);
ZEL_EXPORT ZEL_Error ZEL_MutePlayer(uint16_t room_id, uint64_t game_player_id);
ZEL_EXPORT ZEL_Error ZEL_UnMutePlayer(uint16_t room_id, uint64_t game_player_id);
ZEL_EXPORT ZEL_Error ZEL_MuteMyself(uint16_t room_id);
ZEL_EXPORT ZEL_Error ZEL_UnMuteMyself(uint16_t room_id);
ZEL_EXPORT ZEL_Error ZEL_PlayerEmphasis(uint16_t room_id, uint64_t game_player_id, float gain);
ZEL_EXPORT ZEL_Error ZEL_SetRoomVolume(uint16_t room_id, float volume);
ZEL_EXPORT ZEL_Error ZEL_MuteRoom(uint16_t room_id);
ZEL_EXPORT ZEL_Error ZEL_UnMuteRoom(uint16_t room_id);
ZEL_EXPORT ZEL_Error ZEL_SetRoomCodec(uint16_t room_id, int32_t codec);
ZEL_EXPORT ZEL_Error ZEL_SetRoomVoiceFont(uint16_t room_id, int32_t font, float pitch, float timbre);
ZEL_EXPORT ZEL_Error ZEL_GetRoomStats(uint16_t room_id, ZEL_RoomStats* out);
/* count: the capacity of both arrays on entry, the number of players written on return. */
ZEL_EXPORT ZEL_Error ZEL_GetTalkingFlags(uint16_t room_id, uint64_t* player_ids, uint8_t* flags, uint32_t* count);

/* Devices. count: the capacity of the array on entry, the number of devices on return. */
ZEL_EXPORT ZEL_Error ZEL_GetAvailableInputDevices(ZEL_InputDeviceInfo* array, uint32_t* count);
ZEL_EXPORT ZEL_Error ZEL_GetAvailableOutputDevices(ZEL_OutputDeviceInfo* array, uint32_t* count);
ZEL_EXPORT ZEL_Error ZEL_GetCurrentInputDevice(ZEL_InputDeviceInfo* out);
ZEL_EXPORT ZEL_Error ZEL_GetCurrentOutputDevice(uint16_t room_id, ZEL_OutputDeviceInfo* out,
                                                int32_t* render_type_out);
ZEL_EXPORT ZEL_Error ZEL_ConfigureAudioInput(ZEL_DeviceGUID device, uint32_t subdevice); /* "all" */
ZEL_EXPORT ZEL_Error ZEL_ConfigureRoomAudioOutput(uint16_t room_id, ZEL_DeviceGUID device, uint32_t subdevice,
                                                  int32_t render_type);
ZEL_EXPORT ZEL_Error ZEL_EnableEchoReduction(void);
ZEL_EXPORT ZEL_Error ZEL_DisableEchoReduction(void);

/* Audio tests and callbacks; the callbacks run inside ZEL_DoCallbacks. */
ZEL_EXPORT ZEL_Error ZEL_StartRoomAudioOutputTest(uint16_t room_id, ZEL_TestCallback callback, void* user);
ZEL_EXPORT ZEL_Error ZEL_StopRoomAudioOutputTest(uint16_t room_id);
ZEL_EXPORT ZEL_Error ZEL_StartRoomAudioInputTest_Rec(uint16_t room_id);
ZEL_EXPORT ZEL_Error ZEL_StartRoomAudioInputTest_Play(uint16_t room_id, ZEL_TestCallback callback, void* user);
ZEL_EXPORT ZEL_Error ZEL_StopRoomAudioInputTest(uint16_t room_id);
ZEL_EXPORT ZEL_Error ZEL_DoCallbacks(void);
ZEL_EXPORT ZEL_Error ZEL_GetEventHandle(ZEL_EventHandle* out);

/* Diagnostics. A dump is released only by ZEL_DeleteStateDump. */
ZEL_EXPORT ZEL_Error ZEL_SetLoggingLines(uint32_t lines);
ZEL_EXPORT ZEL_Error ZEL_EnableAudioLogging(void);
ZEL_EXPORT ZEL_Error ZEL_DisableAudioLogging(void);
ZEL_EXPORT ZEL_Error ZEL_CreateStateDump(ZEL_StateDump** out); /* "all" */
ZEL_EXPORT ZEL_Error ZEL_DeleteStateDump(ZEL_StateDump* dump);

/* Fake devices: usable at any time, before ZEL_Initialise too. */
ZEL_EXPORT ZEL_Error ZEL_CreateFakeFileInputDevice(ZEL_DeviceGUID* out, const char* file);
ZEL_EXPORT ZEL_Error ZEL_CreateFakeFileOutputDevice(ZEL_DeviceGUID* out, const char* file, int32_t max_size,
                                                    int32_t record_silence);
ZEL_EXPORT ZEL_Error ZEL_CreateFakeNULLInputDevice(ZEL_DeviceGUID* out, const char* name);
ZEL_EXPORT ZEL_Error ZEL_CreateFakeNULLOutputDevice(ZEL_DeviceGUID* out, const char* name);
ZEL_EXPORT ZEL_Error ZEL_DestroyFakeDevice(ZEL_DeviceGUID device);

/* Constant texts of the library that the caller must not free. */
ZEL_EXPORT const char* ZEL_GetVersion(void);
ZEL_EXPORT const char* ZEL_ErrorToString(ZEL_Error code);

#undef ZEL_STATIC_ASSERT

#ifdef __cplusplus
}

/* The complaint keeps C++ linkage, so only C++ games can call it. text1 and text2 are cut to 511 characters,
 * text3 to 4095. */
ZEL_EXPORT ZEL_Error ZEL_ComplaintRequest(uint16_t room_id, int32_t has_complainee, uint64_t complainee_id,
                                          const char* text1, const char* text2, const char* text3);
#endif

#endif
