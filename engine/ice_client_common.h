#pragma once
// The client engine shared by every joined room: it owns the room's audio engine, its own logger, the voice
// socket until the engine takes it over, the state of its three audio paths (input, spatial output,
// walkie-talkie output) and the state-dump files it has made. It registers with the process-wide device
// manager and, once started, has its audio engine driven by the process-wide tick manager.
//
// Lock order: the client lock, then the audio engine's main lock, then the engine's inner locks. The client
// lock is re-entrant: nested operations (Start calling SetDevice, CreateStateDump calling SystemInfo, a
// subclass's Configure calling this one) take it again on the same thread.

#include "engine/ice_client.h"
#include "foundation/resource_lock.h"
#include "net/network_socket.h"
#include "net/winsock_guard.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class FileIO;
class Logger;
class MemoryFile;
class TickManager;
class WendEngine;

namespace WendClientPrivate {

class DeviceManager;

class ICEClientCommon : public ICEClient {
public:
    static constexpr uint32_t kMaxGameIconBytes = 1000000;
    static constexpr uint32_t kPlaybackTickMs = 10;
    static constexpr uint32_t kEngineTickMs = 30;

    // Registers with the process-wide device manager and fake-device registry and makes the audio engine.
    ICEClientCommon();
    // Hands the audio engine, the logger and the voice socket to the tick manager's deferred calls, so a
    // tick still running on the autoticker thread finishes with them first.
    ~ICEClientCommon() override;

    // Lifecycle.
    ICEError Configure(const ICEConfig* config, int32_t unused) override;
    ICEError Start() override;
    ICEError Pause(bool pause) override;
    // Cancels the clips, stops the engine, gives back its lanes and ticks. Called once, before destruction.
    virtual void Cleanup();

    // Devices and per-path settings. SetDevice refreshes the device manager's lists once before it answers
    // ICE_INVALID_DEVICE, so a fake device can be chosen as soon as it is made.
    ICEError SetDevice(PathFlags paths, DeviceGUID device, int32_t subDevice, RenderType type) override;
    ICEError GetDevice(PathFlags paths, DeviceInfo* out, int32_t* renderType) override;
    ICEError SetVolume(PathFlags paths, float gain) override;
    ICEError SetRoomMode(PathFlags paths, int32_t roomMode) override;
    ICEError Mute(bool mute) override;
    ICEError MuteMic(bool mute) override;
    ICEError SetEchoSupression(bool on) override;

    // Talk targets and voice font.
    ICEError TalkInto(bool add, uint8_t target) override;
    ICEError OnlyTalkInto(const uint8_t* targets, uint16_t count) override;
    ICEError SetVoiceFont(int32_t preset) override;
    ICEError SetCustomVoiceFont(float pitch, float timbre) override;

    // Server, identity, position.
    ICEError SetServer(const char* address, uint16_t port) override;
    ICEError SetName(const char* name) override;
    ICEError SetID(uint64_t wendPlayerId, uint16_t wendGameId) override;
    ICEError SetRotation(int32_t yaw) override;
    ICEError SetRotation_npr(int32_t yaw, int32_t pitch, int32_t roll) override;

    // Codecs and logging.
    const uint8_t* GetCodecs() override;
    ICEError SetCodec(int32_t codecId) override;
    ICEError SetLoggingCallback(ICELogFunction callback, void* user) override;
    ICEError SetLoggingLevel(int32_t level) override;
    ICEError SetLoggingSize(int32_t lines) override;

    // Statistics and events.
    ICEStats GetStats() override;
    ICEError GetTalkingFlags(uint64_t* playerIds, uint8_t* flags, uint32_t* count) override;
    ICEError DoCallbacks() override;
    ICEError GetEventHandle(platform::NativeHandle* out) override;

    // Audio tests. A start on a path that has no lane (no device) answers ICE_INVALID_DEVICE.
    ICEError StartSpkTest(int32_t testType, PathFlags paths, ICECompletionFunction completion, void* user) override;
    ICEError StopTestOutput() override;
    ICEError StartMicTestPhase1() override;
    ICEError StartMicTestPhase2(int32_t serverEcho, PathFlags paths, ICECompletionFunction completion,
                                void* user) override;
    ICEError StopMicTest() override;

    // Capsules, game icon, audio logging.
    ICEError SetCapsuleCallback(CapsuleFunction send, void* user) override;
    ICEError ReceiveCapsule(const void* packet, int32_t length) override;
    ICEError SetP2P(bool on) override;
    ICEError SetGameIcon(const void* data, uint32_t size) override;
    ICEError SetAudioLogging(bool on) override;

    // State dumps. GetLog saves into the library's own dump folder (engine/dump_folder.h) and answers
    // ICE_FILE_OP_FAILED, with an ERROR line, when the folder cannot be used or a file cannot be saved.
    ICEError GetLog() override;
    int32_t CreateStateDump(bool withAudioLogs) override;
    ICEError GetStateDumpFile(uint32_t index, const char** name, const char** data, int32_t* size) override;
    void ClearStateDump() override;
    // Writes the "System Info" block; nothing for a null file.
    virtual void SystemInfo(FileIO* file);

    // WAV clips.
    ICEError PlayWav(WavSpec spec) override;
    ICEError CancelWav(int32_t bufferId) override;

    // A socket object bound to the port (any port when that fails or the port is 0); null only when no
    // socket object can be made.
    virtual std::unique_ptr<NetworkSocket> CreateSocket(uint16_t port, Logger* logger);

protected:
    // The tag of the "called before start" warnings.
    static constexpr const char* kTag = "ICEClientCommon";

    // What the subclasses reach.
    ResourceLock* ClientLock() { return &lock_; }
    WendEngine* Engine() { return engine_.get(); }
    const std::shared_ptr<Logger>& ClientLogger() const { return logger_; }
    bool IsStarted() const { return started_; }
    // The voice socket while the client engine still holds it (before Start); null afterwards.
    NetworkSocket* HeldSocket() { return socket_.get(); }
    void HoldSocket(std::unique_ptr<NetworkSocket> socket) { socket_ = std::move(socket); }
    void ClearGameNames() {
        gameNameShort_.clear();
        gameNameFull_.clear();
    }
    const std::string& GameNameShort() const { return gameNameShort_; }
    const std::string& GameNameFull() const { return gameNameFull_; }
    const std::string& GameIcon() const { return gameIcon_; }
    // Lane ids in the engine (0: none): output path 0 (spatial) or 1 (walkie-talkie), and the input path.
    uint32_t OutputPathLane(int path) const { return paths_[path].laneId; }
    uint32_t InputPathLane() const { return inputLaneId_; }

private:
    struct OutputPath {
        uint32_t deviceIndex = 0;  // 0: none yet
        uint32_t laneId = 0;       // 0: none
        int32_t subDevice = 0;
        bool muted = false;
        float gain = 1.0f;
        int32_t roomMode = 0;
    };
    struct HeldClip {
        uint32_t laneId = 0;  // the lane set up for the clip; 0 when it plays on a path's lane
        WavCompletionFunction completion = nullptr;
        void* user = nullptr;
    };

    // A device that refuses leaves the path on its old device: its lane goes first (a card may open a device
    // only once), and comes back when the new one cannot be opened.
    ICEError SetInputDevice(DeviceGUID device, int32_t subDevice);
    ICEError SetOutputDevice(PathFlags paths, DeviceGUID device, int32_t subDevice, RenderType type);
    // Takes the new input lane with the path's settings; the microphone test and recording follow it.
    void BindInputLane(uint32_t oldLane, uint32_t newLane);
    // Moves the selected output paths (by path number) to lanes on the device, with their settings; the test
    // path's speaker test follows.
    ICEError MoveOutputPaths(const bool (&selected)[2], uint32_t deviceIndex, int32_t subDevice, RenderType type);
    // After a refused move: the selected paths back on lanes of the devices they had, as they were before
    // (`before`, with the render types of their lanes).
    void RestoreOutputPaths(const bool (&selected)[2], const OutputPath (&before)[2], const uint32_t (&types)[2]);
    // Routes received streams to the selected paths' lanes and gives the lanes the paths' volume, mute and room
    // mode, in path order.
    void ApplyOutputPaths(const bool (&selected)[2]);
    // The recent-line block shared by CreateStateDump and GetLog: system information and the log.
    std::unique_ptr<MemoryFile> MakeDumpText();
    // The engine's clip-end report, run by DoCallbacks: forgets the clip, removes its own lane, then calls
    // the game's completion with no lock held.
    static void ClipEnded(int32_t bufferId, void* client);
    void OnClipEnded(int32_t bufferId);
    // Writes the operation's "called before start" warning when not started.
    bool NotStarted(const char* text);
    void RemoveLanes(const char* tag);

    std::unique_ptr<NetworkSocket> socket_;        // held until Start hands it to the engine
    std::unique_ptr<NetworkSocket> engineSocket_;  // the one the engine uses; deleted after the engine
    std::atomic<bool> started_{false};  // read without the lock by Pause, GetStats and others
    bool cleanedUp_ = false;
    WinsockGuard winsock_;
    DeviceManager* devices_ = nullptr;
    std::unique_ptr<WendEngine> engine_;
    OutputPath paths_[2];  // [0] spatial, [1] walkie-talkie
    uint32_t inputDeviceIndex_ = 0;
    int32_t inputSubDevice_ = 0;
    // SetEchoSupression reads it without the lock while SetDevice replaces it under the lock.
    std::atomic<uint32_t> inputLaneId_{0};
    bool micMuted_ = false;
    std::set<uint8_t> talkTargets_;
    int32_t voiceFont_ = 0;
    float customPitch_ = 1.0f;
    float customTimbre_ = 1.0f;
    int32_t testPath_ = 0;
    std::map<int32_t, HeldClip> clips_;
    std::vector<uint8_t> codecs_;
    std::string gameIcon_;
    std::string gameNameShort_;
    std::string gameNameFull_;
    TickManager* ticks_ = nullptr;
    std::shared_ptr<Logger> logger_;
    std::vector<std::unique_ptr<MemoryFile>> dumpFiles_;
    ResourceLockImpl lock_;
};

}  // namespace WendClientPrivate
