/* The game's view of the library: result codes and other named values, and the records that cross the exported
 * functions. The order in which a game calls them, what it sees while a room connects or fails, and what each
 * ZEL_RoomStats field means are in the README's "A game's call sequence".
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

/* The named values below are enumerators: int constants in C, and in C++ of an unnamed enumeration held in the
 * type named beside it, so that they compare and convert as that type does. */
#ifdef __cplusplus
#define ZEL_CONSTANTS(type) enum : type
#else
#define ZEL_CONSTANTS(type) enum
#endif

/* The result of every exported function but ZEL_GetVersion and ZEL_ErrorToString: 0 success, any other value a
 * failure whose text ZEL_ErrorToString gives. Beside the codes named at each function, a function can answer:
 *   4     a pointer that it needs is null;
 *   20    not initialised (before ZEL_Initialise succeeds, after ZEL_Shutdown): every function but
 *         ZEL_Initialise, ZEL_Shutdown, ZEL_DeleteStateDump and the fake-device functions;
 *   100   an internal error: a failure the library did not foresee, or a client-engine result without a code;
 *   0x10000 to 0x10021  another result of a client engine, passed on (0x10001: the room's engine has not
 *         started);
 * and a function that takes a room_id:
 *   3     no joined room has this id;
 *   19    the servers have failed the room (ZEL_GetRoomStats says why), unless its comment says otherwise.
 * 1000 to 1006 and 1100 to 1102 are the servers' decisions, seen only as ZEL_RoomStats.last_error. */
typedef int32_t ZEL_Error;

ZEL_CONSTANTS(ZEL_Error){
    ZEL_NO_ERROR = 0,
    ZEL_PORT_BIND_FAILED = 1,            /* ZEL_Initialise: the port cannot be bound */
    ZEL_INVALID_TOKEN = 2,               /* ZEL_JoinRoom: the token does not decode or check */
    ZEL_INVALID_ROOM_ID = 3,             /* no joined room has this id */
    ZEL_NULL_PARAMETER = 4,              /* a pointer that the function needs is null */
    ZEL_INITIAL_INPUT_DEVICE_FAILED = 5, /* ZEL_JoinRoom: joined, but the input device was refused */
    ZEL_ROTATION_OUT_OF_BOUNDS = 6,      /* ZEL_SetRoomPosition: yaw, pitch or roll out of range */
    ZEL_GAIN_OUT_OF_BOUNDS = 7,          /* never answered */
    ZEL_ARRAY_TOO_SMALL = 8,             /* a device list or talking flags: the capacity is too small */
    ZEL_CODEC_INVALID = 9,               /* ZEL_SetRoomCodec: neither 20 nor 21 */
    ZEL_TOKEN_FIXES_CODEC = 10,          /* ZEL_SetRoomCodec: the room's token asks for the other codec */
    ZEL_VOICE_FONT_INVALID = 11,         /* never answered */
    ZEL_INPUT_DEVICE_INVALID = 12,       /* never answered */
    ZEL_OUTPUT_DEVICE_INVALID = 13,      /* never answered */
    ZEL_DEVICE_INVALID = 14,             /* an unknown device; an audio test with no device to run on */
    ZEL_RENDER_MODE_INVALID = 15,        /* ZEL_ConfigureRoomAudioOutput: a render type outside 1 to 5 */
    ZEL_INVALID_PARAMETER = 16,          /* a value out of range, or muting or emphasising the player's own id */
    ZEL_TOKEN_VERSION_INCOMPATIBLE = 17, /* ZEL_JoinRoom: the token's client version */
    ZEL_CLIENT_VERSION_INCOMPATIBLE = 18, /* ZEL_Initialise: an application version it does not accept */
    ZEL_ROOM_FAILED = 19,                /* the servers have failed the room */
    ZEL_NOT_INITIALISED = 20,
    ZEL_SHUTDOWN_IN_PROGRESS = 21,
    ZEL_NO_EFFECT = 22,                  /* initialised already, not initialised, or the room joined already */
    ZEL_GUID_NOT_UNIQUE = 23,            /* a fake device: such a device exists already */
    ZEL_FILE_OPEN_FAILED = 24,           /* a fake device's file cannot be opened: made, or taken by a room */
    ZEL_FILE_OPERATION_FAILED = 25,      /* a file could not be read or written */
    ZEL_FILE_SIZE_REACHED = 26,          /* a fake output's maximum size is below the AU header's 24 bytes */
    ZEL_FILE_IN_USE = 27,                /* another fake device uses the file */
    ZEL_AU_HEADER_NOT_FOUND = 28,        /* a fake input's file is not a Sun AU file: made, or taken by a room */
    ZEL_AU_RATE_NOT_SUPPORTED = 29,      /* not 16000 Hz */
    ZEL_AU_CHANNELS_NOT_SUPPORTED = 30,  /* not mono */
    ZEL_AU_TYPE_NOT_SUPPORTED = 31,      /* not 32-bit float */
    ZEL_NOT_IN_INPUT_TEST_PHASE1 = 32,   /* ZEL_StartRoomAudioInputTest_Play without a recording before */
    ZEL_ENGINE_TYPE_CONFLICT = 33,       /* never answered (ZEL_ConfigureRoomAudioOutput moves both outputs) */
    ZEL_AUDIO_TEST_INTERRUPTED = 35,     /* a test callback's result: stopped, or another test began */
    ZEL_COMPLAINT_NOT_CONNECTED = 36,    /* ZEL_ComplaintRequest: the room is not connected */
    ZEL_INTERNAL_ERROR = 100,            /* a failure not foreseen, or an engine result without a code */
    ZEL_ENGINE_ERROR_FIRST = 0x10000,    /* 0x10000 to 0x10021: another engine result, passed on */
    ZEL_ENGINE_ERROR_LAST = 0x10021,
    /* The servers' decisions, seen as ZEL_RoomStats.last_error. */
    ZEL_SERVER_REPLACED = 1000,          /* another player with the same id took the place */
    ZEL_SERVER_NOT_AVAILABLE = 1001,     /* the room manager has no room server */
    ZEL_SERVER_BAD_VERSION = 1002,       /* the server version in the token */
    ZEL_SERVER_ROOM_EXPIRED = 1003,
    ZEL_SERVER_ROOM_FULL = 1004,
    ZEL_SERVER_NO_AUDIO_CHANNEL = 1005,  /* the server could not make an audio channel */
    ZEL_SERVER_INTERNAL_ERROR = 1006,
    ZEL_SERVER_RETRY = 1100,             /* disconnected; the client may connect again */
    ZEL_SERVER_NO_RETRY = 1101,          /* disconnected; the client must not connect again */
    ZEL_SERVER_UNKNOWN_ERROR = 1102,     /* a server answer this client cannot read */
};

/* A device's identifier: a four-character tag, then 20 bytes that the tag explains. */
typedef struct ZEL_DeviceGUID {
    uint8_t bytes[24];
} ZEL_DeviceGUID;

/* Argument of ZEL_Initialise. */
typedef struct ZEL_Config {
    uint16_t port;               /* local UDP port of the room-protocol connection; 0 for any */
    /* 2 bytes of padding, then (8-byte pointers here) 4 more before the first pointer */
    const char* game_name_short; /* 2 to 16 characters, or null; 8-byte pointer, offset 8 */
    const char* game_name_full;  /* 2 to 255 characters, or null; 8-byte pointer, offset 16 */
} ZEL_Config;

typedef struct ZEL_InputDeviceInfo {
    ZEL_DeviceGUID id;
    uint32_t subdevice;
    char name[256];       /* always NUL-terminated */
    uint32_t device_flag; /* 1 for the system's default device; 0 for a fake one, even standing in as default */
    uint32_t fake;        /* 1 for a fake device */
} ZEL_InputDeviceInfo;

/* Two numberings of speaker layouts. The render types that ZEL_ConfigureRoomAudioOutput takes and
 * ZEL_GetCurrentOutputDevice reports: */
ZEL_CONSTANTS(int32_t){
    ZEL_RENDER_MONO = 1,             /* one channel */
    ZEL_RENDER_51 = 2,               /* 5.1 speakers */
    ZEL_RENDER_HEADPHONE = 3,        /* headphones */
    ZEL_RENDER_VIRTUAL_SPEAKER = 4,  /* virtual speakers on two channels */
    ZEL_RENDER_71 = 5,               /* 7.1 speakers */
};
/* A fake file speaker's file holds 5.1 as front left, front right, centre (a talker ahead), rear left, rear right;
 * 7.1 adds side left and side right. */
/* A device's own layout, as ZEL_OutputDeviceInfo.render_type reports it: */
ZEL_CONSTANTS(int32_t){
    ZEL_DEVICE_LAYOUT_OTHER = 1,
    ZEL_DEVICE_LAYOUT_HEADPHONES = 2,
    ZEL_DEVICE_LAYOUT_STEREO = 3,
    ZEL_DEVICE_LAYOUT_51 = 4,
    ZEL_DEVICE_LAYOUT_71 = 5,
};

typedef struct ZEL_OutputDeviceInfo {
    ZEL_DeviceGUID id;
    uint32_t subdevice;
    char name[256];
    uint32_t device_flag;
    uint32_t fake;
    /* the device's own layout, a ZEL_DEVICE_LAYOUT_ value: 1 other, 2 headphones, 3 stereo, 4 5.1, 5 7.1
     * speakers (not the numbering that ZEL_ConfigureRoomAudioOutput takes) */
    int32_t render_type;
} ZEL_OutputDeviceInfo;

/* ZEL_RoomStats.status. */
ZEL_CONSTANTS(int32_t){
    ZEL_ROOM_STATUS_CONNECTING = 0,
    ZEL_ROOM_STATUS_CONNECTED = 1,
    ZEL_ROOM_STATUS_FAILED = 2, /* the servers have failed the room: last_error says why */
};

typedef struct ZEL_RoomStats {
    int32_t status;     /* a ZEL_ROOM_STATUS_ value: 0 connecting, 1 connected, 2 failed */
    int32_t last_error; /* a ZEL_Error */
    uint16_t connection_port;
    uint16_t local_port;
    /* talking_volume: the peak of the player's last sent voice frame, 0 to 255; 0 while nothing is sent: the player is
     * silent, or muted (after ZEL_MuteMyself a fading voice is still sent for about 0.6 s, and this follows it, reading
     * 0 in its pauses: wait that long, not for the first 0). mic_volume_down: 1 when the last captured frame was too
     * loud. input_level: the RMS level of the cleaned signal in the last 20 ms of the last captured frame, 0 to 0.316
     * (a limiter keeps it there, so never near 1.0; a talking player reads about 0.1, up to about 0.3, and a quiet
     * microphone about 0.05 or less, up to about 0.2). These two stay live while the player is silent or muted. All
     * three read 0 once no frame has set them for about a fifth of a second: the room has no microphone, its
     * microphone left the system or delivers nothing, or a microphone test plays back. */
    uint8_t talking_volume;
    uint8_t padding[3];
    int32_t mic_volume_down;
    float input_level;
    int32_t channel_count; /* at most 8 */
    /* output_levels count the room's volume twice (what the room renders, times the volume): at 0.5 they read a
     * quarter of the levels at 1.0 (-12 dB) where the sound is -6 dB, and above 4.0, heard as at 4.0, they still
     * grow with the volume (at 8.0 twice those at 4.0). */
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

/* The exported functions. Every one may be called from any thread and from a test callback; those marked
 * "all" wait until no other call is inside the library. */

/* ("all") app_version "major.minor.patch": 1.0.x, 1.1.x, 1.2.x or 1.3.0, else 18; not three numbers or a game
 * name of the wrong length: 16. 1: the port cannot be bound. 22: initialised already, or an earlier
 * ZEL_Initialise failed (ZEL_Shutdown first). 21: a shutdown runs. */
ZEL_EXPORT ZEL_Error ZEL_Initialise(const ZEL_Config* config, const char* app_version);
/* ("all") Leaves every room, as ZEL_LeaveRoom does: once it returns no test callback of theirs is called. 22: not
 * initialised (what a failed ZEL_Initialise left is released all the same); 21: another thread's shutdown runs
 * (this call changes nothing). Call it before the process exits; an exit while another thread is inside it
 * waits for it to end. ZEL_LeaveRoom, ZEL_Shutdown and the process's exit (without ZEL_Shutdown) wait for a test
 * callback of their rooms running on another thread, so never call them holding a lock of the game's that a
 * callback takes: that callback would wait for the lock, and the call for the callback. A callback may end the
 * process with exit(): nothing waits for it then. */
ZEL_EXPORT ZEL_Error ZEL_Shutdown(void);

/* ("all") token: the room token text. player_name: null, or cut to 255 characters. audio_port: the room's local
 * voice port, 0 (or one in use) for any. 2: a token that does not decode or check, or asks for a codec but 20
 * or 21; 17: its client version is incompatible; 22: its room is joined and has not failed (*room_id_out gets
 * its id; a failed one restarts under its id); 5: joined, but the ZEL_ConfigureAudioInput device was refused: the
 * room records from the input it took when it was made, the system's default input (a failed room joined again
 * keeps the one it had), or has none when that does not open either. Without a ZEL_ConfigureAudioInput choice the
 * room takes the system's default input and the join answers 0 even when that does not open. */
ZEL_EXPORT ZEL_Error ZEL_JoinRoom(const char* token, uint64_t game_player_id, const char* player_name,
                                  uint16_t audio_port, uint16_t* room_id_out);
/* ("all") Tells the room server when connected and frees the id; a failed room is left too (never 19). Once it
 * returns, no callback of the room's audio tests is called, from any thread, also when a new room gets the id:
 * what the callbacks use may be freed then. A callback of the room running on another thread's ZEL_DoCallbacks
 * is waited for; one running on this thread (the leave made inside it) is not. */
ZEL_EXPORT ZEL_Error ZEL_LeaveRoom(uint16_t room_id);

/* x, y, z: the player's position, sent to the room server as given. yaw 0 to 359, pitch -90 to 90, roll -180 to
 * 180 degrees, else 6 and nothing changes. */
ZEL_EXPORT ZEL_Error ZEL_SetRoomPosition(uint16_t room_id, int32_t x, int32_t y, int32_t z, uint16_t yaw,
                                         int16_t pitch, int16_t roll);
/* game_player_id: another player's game id; the player's own answers 16. The room server gets the mute list. A
 * muted player is not heard and leaves ZEL_GetTalkingFlags. */
ZEL_EXPORT ZEL_Error ZEL_MutePlayer(uint16_t room_id, uint64_t game_player_id);
ZEL_EXPORT ZEL_Error ZEL_UnMutePlayer(uint16_t room_id, uint64_t game_player_id);
/* Stops and resumes sending the player's own voice. The mute fades the voice out over ten frames, which are still
 * sent: the voice goes out for about 0.6 s after the call, and ZEL_RoomStats.talking_volume follows it, so it
 * can read 0 in a pause and rise again before it stays 0. */
ZEL_EXPORT ZEL_Error ZEL_MuteMyself(uint16_t room_id);
ZEL_EXPORT ZEL_Error ZEL_UnMuteMyself(uint16_t room_id);
/* gain for another player, 0.0 to 255.0; 1.0 removes the emphasis. Outside, NaN or the player's own id: 16. The
 * output limiter makes 2 about +5 to +6 dB on a loud voice (see ZEL_SetRoomVolume), and a frame is never lifted
 * above full scale, so a gain above about 4 is heard about as 4: a voice-like tone gains about +10 dB at 4, 8 and
 * 255 alike, speech about +7 to +8 dB. At 0 the player is silent but stays in ZEL_GetTalkingFlags. */
ZEL_EXPORT ZEL_Error ZEL_PlayerEmphasis(uint16_t room_id, uint64_t game_player_id, float gain);
/* volume: gain of the room's playback, 0.0 to 10.0 (1.0 after joining), else 16; above 4.0 it plays as 4.0. The
 * output limiter holds a loud voice back, so there 2 and 4 sound weaker than their figures: about +5 to +6 and +9
 * to +10 dB rather than +6 and +12 (a quiet one gets nearer them). */
ZEL_EXPORT ZEL_Error ZEL_SetRoomVolume(uint16_t room_id, float volume);
/* Silences and restores the room's playback. */
ZEL_EXPORT ZEL_Error ZEL_MuteRoom(uint16_t room_id);
ZEL_EXPORT ZEL_Error ZEL_UnMuteRoom(uint16_t room_id);
/* codec 20 (TCS8, 8 kbit/s) or 21 (TCS16, 16 kbit/s), else 9; 10: the room's token asks for the other one. */
ZEL_EXPORT ZEL_Error ZEL_SetRoomCodec(uint16_t room_id, int32_t codec);
/* font 0 off, 1 lower, 2 higher, 3 highest voice, or 120: custom pitch and timbre factors, each 0.5 to 2.0
 * (else 0x1000B); other fonts: 16. The factors are ignored for 0 to 3. */
ZEL_EXPORT ZEL_Error ZEL_SetRoomVoiceFont(uint16_t room_id, int32_t font, float pitch, float timbre);
/* Answers a failed room too (status 2), never 19. */
ZEL_EXPORT ZEL_Error ZEL_GetRoomStats(uint16_t room_id, ZEL_RoomStats* out);
/* The players heard talking (ids as the audio server names them) with a level byte each. count: the capacity of
 * both arrays on entry, the number of players on return. 8: too small a capacity; else 4 when either array is
 * null. Never 19. */
ZEL_EXPORT ZEL_Error ZEL_GetTalkingFlags(uint16_t room_id, uint64_t* player_ids, uint8_t* flags, uint32_t* count);

/* count: the capacity of the array on entry, the number of capture (playback) devices on return. 8: array null
 * or too small. */
ZEL_EXPORT ZEL_Error ZEL_GetAvailableInputDevices(ZEL_InputDeviceInfo* array, uint32_t* count);
ZEL_EXPORT ZEL_Error ZEL_GetAvailableOutputDevices(ZEL_OutputDeviceInfo* array, uint32_t* count);
/* The input of the room with the lowest id, else the system's default input: on a machine without a capture
 * device of its own, the fake microphone first in the list when the default was picked (kept while listed).
 * 14: there is none. A device that left the system (unplugged, or a fake device destroyed) stays the room's
 * device, as the device list gave it but missing from a fresh one, and silent: the room's talking_volume,
 * mic_volume_down and input_level read 0. Back, it is listed with the same record; a system device is heard again
 * once ZEL_ConfigureAudioInput chooses it again, which opens it anew, and a fake file microphone made again from
 * its path at once, going on where it stopped (see ZEL_CreateFakeFileInputDevice). Choosing another moves the
 * room there. */
ZEL_EXPORT ZEL_Error ZEL_GetCurrentInputDevice(ZEL_InputDeviceInfo* out);
/* The room's output, else the system's default output (on a machine without a playback device of its own, the
 * fake speaker first in the list when the default was picked); render_type_out (may be null) gets the render type
 * in use, numbered as ZEL_ConfigureRoomAudioOutput takes it. 14: there is none. A device that left the system
 * stays the room's output, silent (ZEL_RoomStats.output_levels still show what the room renders); a system device
 * that is back plays again once ZEL_ConfigureRoomAudioOutput chooses it again, and a fake file speaker made again
 * from its file writes again at once (see ZEL_CreateFakeFileOutputDevice). */
ZEL_EXPORT ZEL_Error ZEL_GetCurrentOutputDevice(uint16_t room_id, ZEL_OutputDeviceInfo* out,
                                                int32_t* render_type_out);
/* ("all") device and subdevice as a device list gives them: set on every room that has not failed, in id order,
 * then kept for rooms joined later (with no room joined, kept unchecked: 0). A room's refusal is the answer; the
 * rooms before it keep the new device, the others and later joins the old one. A refusing room goes on with its
 * old microphone and settings, its recording test included; when that cannot be opened again either, it has no
 * microphone and ZEL_GetCurrentInputDevice answers 14 while it is the lowest room. 14: unknown device; 24: a fake
 * file microphone's file cannot be opened; 28 to 31: its file is no longer 32-bit float mono AU at 16000 Hz;
 * 0x10005, 0x10006: a system device does not open; 0x10015: a subdevice but 0 of a system device; 0x10016: the
 * fake device was destroyed. */
ZEL_EXPORT ZEL_Error ZEL_ConfigureAudioInput(ZEL_DeviceGUID device, uint32_t subdevice);
/* render_type, a ZEL_RENDER_ value: 1 one channel, 2 5.1, 3 headphones, 4 virtual speakers (two channels), 5 7.1,
 * else 15. A refused device leaves the room playing on its old output with its volume, mute and running test; when
 * that cannot be opened again either, the room has no output, a test playing on it ends with 35 and
 * ZEL_GetCurrentOutputDevice answers 14.
 * 14: unknown device; 24: a fake file speaker's file cannot be opened, or another room writes it; 25: its header
 * cannot be written; 0x10005: a system device does not open; 0x10015: a subdevice but 0 of a system device. */
ZEL_EXPORT ZEL_Error ZEL_ConfigureRoomAudioOutput(uint16_t room_id, ZEL_DeviceGUID device, uint32_t subdevice,
                                                  int32_t render_type);
/* On at start; kept for rooms joined later and for every microphone ZEL_ConfigureAudioInput gives a room, refused
 * or not. Of the joined rooms only the first that has not failed is told: its input is shared by every room
 * recording from that device. */
ZEL_EXPORT ZEL_Error ZEL_EnableEchoReduction(void);
ZEL_EXPORT ZEL_Error ZEL_DisableEchoReduction(void);

/* Audio tests. Starting the output test or an input test's recording ends any test running. A test's callback
 * (may be null) runs inside ZEL_DoCallbacks with 0 when the test ran to its end, 35 when it was stopped or
 * another test began. 14: the room has no device to play the test on (or, for the recording, to record
 * from); its callback is then never called. */
/* Plays a clip from each of five speaker directions (about 10 s) on the room's output. */
ZEL_EXPORT ZEL_Error ZEL_StartRoomAudioOutputTest(uint16_t room_id, ZEL_TestCallback callback, void* user);
/* On a failed room the test stops all the same and the answer is 19. */
ZEL_EXPORT ZEL_Error ZEL_StopRoomAudioOutputTest(uint16_t room_id);
/* Records the microphone, at most 10 s; the callback given to _Play reports the whole test. */
ZEL_EXPORT ZEL_Error ZEL_StartRoomAudioInputTest_Rec(uint16_t room_id);
/* Plays the recording back on the room's output. 32: no recording phase before. */
ZEL_EXPORT ZEL_Error ZEL_StartRoomAudioInputTest_Play(uint16_t room_id, ZEL_TestCallback callback, void* user);
/* Stops either phase; a failed room as for ZEL_StopRoomAudioOutputTest. */
ZEL_EXPORT ZEL_Error ZEL_StopRoomAudioInputTest(uint16_t room_id);
/* Resets the event and runs every room's waiting callbacks on the calling thread, holding none of the
 * library's locks: a callback may call any function, ZEL_LeaveRoom and ZEL_Shutdown included. A callback whose
 * room is left before it starts (by an earlier callback or another thread) is not called. A ZEL_LeaveRoom of a
 * room from another thread returns only after that room's running callback has returned, so a callback must
 * not wait for such a leave to return. */
ZEL_EXPORT ZEL_Error ZEL_DoCallbacks(void);
/* The same descriptor for the library's whole life; the game polls it and must not close it. */
ZEL_EXPORT ZEL_Error ZEL_GetEventHandle(ZEL_EventHandle* out);

/* lines (1000 at start, 0 allowed): the client's and every room's log keep about 0.7 x lines of each level for
 * the state dump; kept for rooms joined later. */
ZEL_EXPORT ZEL_Error ZEL_SetLoggingLines(uint32_t lines);
/* Off at start: the rooms' engines record their audio as WAV files for the state dump's zip archive; kept for
 * rooms joined later. */
ZEL_EXPORT ZEL_Error ZEL_EnableAudioLogging(void);
ZEL_EXPORT ZEL_Error ZEL_DisableAudioLogging(void);
/* ("all") *out gets a new dump: the client's text and, with audio logging on, the rooms' audio logs. */
ZEL_EXPORT ZEL_Error ZEL_CreateStateDump(ZEL_StateDump** out);
/* Releases a dump, at any time (after ZEL_Shutdown too). */
ZEL_EXPORT ZEL_Error ZEL_DeleteStateDump(ZEL_StateDump* dump);

/* Fake devices: usable at any time, before ZEL_Initialise too. *out gets the device's identifier; 23: such a
 * device exists already (*out gets its identifier). */
/* A microphone that plays a Sun AU file (mono, 32-bit float, 16000 Hz) over and over, named after the file.
 * 24: it cannot be opened; 27: a fake output writes it; 28 to 31: not an AU file, not 16000 Hz, not mono, not
 * 32-bit float. Destroyed and made again from the same path while a room records from it, it goes on reading the
 * file the room had open, from where it stopped: a new file renamed over the path is not heard, one written over
 * in place is, from there on, and choosing it again changes nothing. To say something new, make one from another
 * path and choose it, or choose another microphone and then this one again, which reads the file from its start. */
ZEL_EXPORT ZEL_Error ZEL_CreateFakeFileInputDevice(ZEL_DeviceGUID* out, const char* file);
/* A speaker that writes a Sun AU file (32-bit float, 16000 Hz), emptied when a room starts playing to it.
 * max_size: bytes, header (24) included; negative: no limit; 0 to 23: 26. record_silence non-zero: written in
 * real time, pauses as silence; 0: only what is played. 24: it cannot be opened; 27: a fake device uses it.
 * Destroyed and made again while a room plays to it, it goes on after what it had written: the time it was gone
 * is not in the file, not even as silence in real time. */
ZEL_EXPORT ZEL_Error ZEL_CreateFakeFileOutputDevice(ZEL_DeviceGUID* out, const char* file, int32_t max_size,
                                                    int32_t record_silence);
/* A microphone of silence and a speaker that swallows what it plays; the name makes the identifier. */
ZEL_EXPORT ZEL_Error ZEL_CreateFakeNULLInputDevice(ZEL_DeviceGUID* out, const char* name);
ZEL_EXPORT ZEL_Error ZEL_CreateFakeNULLOutputDevice(ZEL_DeviceGUID* out, const char* name);
/* 14: no fake device has this identifier. */
ZEL_EXPORT ZEL_Error ZEL_DestroyFakeDevice(ZEL_DeviceGUID device);

/* Constant texts of the library that the caller must not free: "1.3.0", and the text of any code (the
 * internal-error text for a code without one of its own). */
ZEL_EXPORT const char* ZEL_GetVersion(void);
ZEL_EXPORT const char* ZEL_ErrorToString(ZEL_Error code);

#undef ZEL_STATIC_ASSERT
#undef ZEL_CONSTANTS

#ifdef __cplusplus
}

/* The complaint keeps C++ linkage, so only C++ games can call it. has_complainee 0: about no one (complainee_id
 * is ignored). text1 and text2 are cut to 511 characters, text3 to 4095; sent at the room's next pass.
 * 36 (instead of 19): the room is not connected to its audio server. */
ZEL_EXPORT ZEL_Error ZEL_ComplaintRequest(uint16_t room_id, int32_t has_complainee, uint64_t complainee_id,
                                          const char* text1, const char* text2, const char* text3);
#endif

#endif
