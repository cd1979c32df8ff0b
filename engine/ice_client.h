#pragma once
// The per-room client engine as the rooms layer sees it: an abstract interface whose every operation returns
// an ICEError, and the records that cross it.

#include "engine/device_identity.h"
#include "engine/ice_error.h"
#include "platform/event.h"

#include <cstddef>
#include <cstdint>

// The audio paths an operation acts on. Input is never combined with the output paths; the two output
// paths may be (6).
using PathFlags = int32_t;
enum : PathFlags {
    PATH_INPUT = 1,
    PATH_SPATIAL = 2,
    PATH_WALKIE_TALKIE = 4,
};

// How an output path renders speech; any other value is refused with 22.
using RenderType = int32_t;
enum : RenderType {
    RENDER_MONO = 1,
    RENDER_51 = 2,
    RENDER_HEADPHONE = 3,
    RENDER_VIRTUAL_SPEAKER = 4,
    RENDER_71 = 5,
};

// The voice-font value recorded while custom pitch and timbre factors are in force.
inline constexpr int32_t kCustomVoiceFont = 4;

struct ICEConfig {
    uint16_t port = 0;                   // voice socket port; 0 lets the system choose
    const char* game_name_short = nullptr;  // null leaves it unchanged; else 2 to 16 characters
    const char* game_name_full = nullptr;   // null leaves it unchanged; else 2 to 255 characters
};

struct ICEStats {
    uint32_t ping = 0;       // ms
    uint32_t bytes_in = 0;
    uint32_t bytes_out = 0;
    uint16_t local_port = 0;
    char game_server_name[256] = {};
    char audio_server_name[256] = {};
    uint8_t own_level = 0;  // non-zero while the local player sends speech
    uint32_t running = 0;
    uint32_t reserved = 0;
    uint32_t loud = 0;
    float capture_level = 0.0f;
    uint32_t output_level_count = 0;  // at most 8
    float output_levels[8] = {};
};

using ICECompletionFunction = void (*)(int32_t code, void* user);
using WavCompletionFunction = void (*)(int32_t bufferId, void* user);
using CapsuleFunction = int (*)(const void* data, int length, void* user);
using ICELogFunction = void (*)(int32_t level, const char* text, void* user);

struct WavSpec {
    DeviceGUID device;
    int32_t sub_device = 0;
    const void* data = nullptr;
    uint32_t data_size = 0;
    uint32_t sample_format = 0;  // 0 or 1
    uint32_t sample_rate = 0;    // 8000, 16000, 24000, 32000, 44100 or 48000
    uint32_t channels = 0;
    uint32_t clip_value = 0;     // non-zero on entry; the device writes the clip's buffer id here
    float level = 0.0f;
    int32_t* buffer_id_out = nullptr;
    WavCompletionFunction completion = nullptr;
    void* user = nullptr;
};

class ICEClient {
public:
    virtual ICEError Configure(const ICEConfig* config, int32_t unused) = 0;
    virtual ICEError Start() = 0;
    virtual const uint8_t* GetCodecs() = 0;
    virtual ICEError SetCodec(int32_t codecId) = 0;
    virtual ICEError SetLoggingCallback(ICELogFunction callback, void* user) = 0;
    virtual ICEError SetLoggingLevel(int32_t level) = 0;
    virtual ICEError SetLoggingSize(int32_t lines) = 0;
    virtual ICEError DoCallbacks() = 0;
    virtual ICEError GetEventHandle(platform::NativeHandle* out) = 0;
    virtual ICEError Pause(bool pause) = 0;
    virtual ICEStats GetStats() = 0;
    virtual ICEError GetTalkingFlags(uint64_t* playerIds, uint8_t* flags, uint32_t* count) = 0;
    virtual ICEError SetVolume(PathFlags paths, float gain) = 0;
    virtual ICEError SetServer(const char* address, uint16_t port) = 0;
    virtual ICEError SetName(const char* name) = 0;
    virtual ICEError SetID(uint64_t wendPlayerId, uint16_t wendGameId) = 0;
    virtual ICEError SetRotation(int32_t yaw) = 0;
    virtual ICEError SetRotation_npr(int32_t yaw, int32_t pitch, int32_t roll) = 0;
    virtual ICEError SetRoomMode(PathFlags paths, int32_t roomMode) = 0;
    virtual ICEError SetVoiceFont(int32_t preset) = 0;
    virtual ICEError SetCustomVoiceFont(float pitch, float timbre) = 0;
    virtual ICEError TalkInto(bool add, uint8_t target) = 0;
    virtual ICEError OnlyTalkInto(const uint8_t* targets, uint16_t count) = 0;
    virtual ICEError MuteMic(bool mute) = 0;
    virtual ICEError Mute(bool mute) = 0;
    virtual ICEError SetDevice(PathFlags paths, DeviceGUID device, int32_t subDevice, RenderType type) = 0;
    virtual ICEError GetDevice(PathFlags paths, DeviceInfo* out, int32_t* renderType) = 0;
    virtual ICEError StartSpkTest(int32_t testType, PathFlags paths, ICECompletionFunction completion,
                                  void* user) = 0;
    virtual ICEError StopTestOutput() = 0;
    virtual ICEError StartMicTestPhase1() = 0;
    virtual ICEError StartMicTestPhase2(int32_t serverEcho, PathFlags paths, ICECompletionFunction completion,
                                        void* user) = 0;
    virtual ICEError StopMicTest() = 0;
    virtual ICEError SetCapsuleCallback(CapsuleFunction send, void* user) = 0;
    virtual ICEError ReceiveCapsule(const void* packet, int32_t length) = 0;
    virtual ICEError SetP2P(bool on) = 0;
    virtual ICEError SetGameIcon(const void* data, uint32_t size) = 0;
    virtual ICEError SetEchoSupression(bool on) = 0;
    virtual ICEError SetAudioLogging(bool on) = 0;
    virtual ICEError GetLog() = 0;
    virtual int32_t CreateStateDump(bool withAudioLogs) = 0;
    virtual ICEError GetStateDumpFile(uint32_t index, const char** name, const char** data, int32_t* size) = 0;
    virtual void ClearStateDump() = 0;
    virtual ICEError PlayWav(WavSpec spec) = 0;
    virtual ICEError CancelWav(int32_t bufferId) = 0;
    virtual ~ICEClient() = default;

protected:
    ICEClient() = default;
    ICEClient(const ICEClient&) = delete;
    ICEClient& operator=(const ICEClient&) = delete;
};
