#pragma once
// The audio and voice-network engine of one client engine (one per joined room). It has no thread of its
// own: its 30 ms Tick and 10 ms PlaybackTick run on the tick manager's thread, the capture path hands it
// frames through QueueCapturedAudio, and the owner calls the rest on game threads.
//
// The engine coordinates its parts (the members at the end, each in a header of its own): it carries out the
// operations named here, under its locks, and the parts keep the state. The lock order is written where the
// locks are declared, below.

#include "audio/lanes/engine_link.h"
#include "engine/audio_config.h"
#include "engine/audio_tests.h"
#include "engine/capture_queue.h"
#include "engine/channel_decoders.h"
#include "engine/deferred_queue.h"
#include "engine/engine_records.h"
#include "engine/engine_result.h"
#include "engine/ice_client.h"
#include "engine/jitter_buffer.h"
#include "engine/lane_control.h"
#include "engine/lane_table.h"
#include "engine/listener_motion.h"
#include "engine/packet_sender.h"
#include "engine/server_link.h"
#include "engine/talker_table.h"
#include "engine/voice_sender.h"
#include "foundation/ipv4_address.h"
#include "foundation/logger.h"
#include "foundation/resource_lock.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class AudioPayload;
class MemoryFile;
class CodecManager;
class NetworkSocket;
namespace Packet {
class Packet;
class Audio;
class AudioMono;
class AudioPos;
class TestAudio;
class Capsule;
class NatReply;
class Ping;
class PingReply;
class Redirect;
class Talker;
class TalkerDictChange;
}  // namespace Packet

// Who owns an engine: the owning client engine's address. Pointer-sized (8 bytes here); dump file names
// and render hosts carry it.
using EngineOwnerId = intptr_t;

class WendEngine final : public AudioEngineLink, public PacketSender {
public:
    static constexpr size_t kMaxQueuedFrames = CaptureQueue::kMaxFrames;
    static constexpr int kMaxPacketsPerTick = 51;
    static constexpr size_t kDrainBufferBytes = 20480;
    static constexpr uint32_t kFrameSamples = 960;

    // A new engine, or null when memory runs out. Sets up the signal-processing library once per process.
    // lanes is the process-wide device manager (may be null while none exists).
    static std::unique_ptr<WendEngine> Create(EngineOwnerId owner, std::shared_ptr<Logger> logger,
                                              LaneControl* lanes);
    ~WendEngine() override;
    WendEngine(const WendEngine&) = delete;
    WendEngine& operator=(const WendEngine&) = delete;

    // Lifecycle.
    void Configure(NetworkSocket* socket);
    uint16_t SetLocalPort(uint16_t port);
    EngineResult Start();
    EngineResult Stop();
    void Pause(bool pause);
    // The 30 ms and 10 ms ticks, as registered with the tick manager (the engine is the rock).
    int32_t Tick();
    void PlaybackTick();
    static int32_t TickCallback(void* engine);
    static int32_t PlaybackTickCallback(void* engine);
    void GetEventHandle(platform::NativeHandle* out);

    // Capture to packets.
    static bool GainFade(float* samples, GainFader& fader, bool muted);
    EngineResult SetTalkTargets(TalkTargets targets);
    EngineResult setCodec(uint8_t codecId);
    // Both tell the audio server first; a preset above 3 is then refused (false).
    bool SetVoiceFont(uint32_t preset);
    bool SetCustomVoiceFont(float pitch, float timbre);

    // Transport.
    int32_t Send(uint32_t address, uint16_t port, Packet::Packet& packet) override;
    int32_t Send(const sockaddr_in& address, Packet::Packet& packet) override;
    EngineResult SetCapsuleCallback(CapsuleFunction function, void* user);
    EngineResult SetPeerToPeer(bool on);
    EngineResult ReceiveCapsule(const void* bytes, int32_t length);

    // The audio server.
    EngineResult SetServer(IPv4Address address, uint16_t port);
    void SetName(const char* name);
    EngineResult SetID(uint64_t playerId, uint16_t gameId);
    int32_t SendNat();
    void SendPing();
    void Housekeeping();
    void handle_packet(const Packet::NatReply& reply);
    void handle_packet(const Packet::Ping& ping, const sockaddr_in& source);
    void handle_packet(const Packet::PingReply& reply);
    void handle_packet(const Packet::Redirect& redirect);
    EngineStats& GetStats(EngineStats& out);

    // Received audio: plain and dummy audio, test audio, positional and mono audio.
    void handle_packet(Packet::Audio& packet);
    void handle_packet(Packet::TestAudio& packet);
    void handle_packet(Packet::AudioPos& packet);
    void handle_packet(Packet::AudioMono& packet);
    // Sequence check of a received packet: true drops it. Losses are concealed here.
    bool seq_check(uint16_t seq);
    void adjust_jitter_buffers(uint32_t seq);
    // Conceals one lost packet in every active channel, from its last direction.
    void zeroingac();
    bool addSilentSample(uint32_t laneId, uint8_t channel);
    void addSilentSampleAll();
    // Files one decoded block in its lane's slot for the channel (copied); true on failure.
    bool addSample(uint32_t laneId, uint8_t channel, const float* samples, uint32_t count, float x, float y);
    // Plays (or, when play is false, drops) every filled slot.
    void FlushOutput(bool play);
    void PlayOutput(const std::vector<StreamBlock>& blocks);

    // Listener rotation.
    EngineResult SetRotation(int16_t yaw, int16_t pitch, int16_t roll);
    EngineResult SetYaw(int16_t yaw) { return SetRotation(yaw, 0, 0); }
    void GetRotation(int16_t& yaw, int16_t& pitch, int16_t& roll);

    // Talkers. The talker step takes one received packet's talker section.
    void talker_step(uint8_t dictseq, const std::vector<Packet::Talker>& talkers,
                     const std::vector<Packet::TalkerDictChange>& changes, bool emptyTalkingFlags);
    void GetTalkingFlags(std::vector<uint64_t>& ids, std::vector<uint8_t>& levels);

    // Lanes and output paths. Every operation takes the main lock.
    EngineResult SetupOutputLane(uint32_t deviceIndex, uint32_t subDevice, uint32_t renderType, uint32_t* laneId);
    EngineResult RemoveOutputLane(uint32_t laneId);
    EngineResult AddInputLane(uint32_t deviceIndex, uint32_t subDevice, uint32_t* laneId);
    EngineResult RemoveInputLane(uint32_t laneId);
    // Whether the input lane's device left the system, so that it never delivers again (false for a lane the
    // engine does not hold).
    bool InputLaneGone(uint32_t laneId);
    uint32_t GetRenderType(uint32_t laneId);  // 3 when the lane does not exist
    // The device manager's lane objects, or null.
    WendClientPrivate::OutputLane* GetOutputLane(uint32_t laneId);
    InputLane* GetInputLane(uint32_t laneId);
    EngineResult SetOutputRoute(uint32_t laneId, uint8_t key);
    EngineResult SetVolume(uint32_t laneId, float volume);
    EngineResult SetMute(uint32_t laneId, bool muted);
    EngineResult SetRoomMode(uint32_t laneId, uint32_t roomMode);
    EngineResult SetPauseSendAudio(uint32_t laneId, bool pause);
    void SetAudioLogging(bool on);
    EngineResult SetEchoSuppression(uint32_t inputLaneId, bool on);
    bool GetEchoSuppression(uint32_t inputLaneId);
    EngineResult RestartEchoAdaptation(uint32_t inputLaneId);
    float GetNoiseLevel(uint32_t inputLaneId);
    float GetEchoLevel(uint32_t inputLaneId);
    float GetAGCGain(uint32_t inputLaneId);
    float GetVoiceLevel(uint32_t inputLaneId);
    float GetRefLevel(uint32_t inputLaneId);
    float GetInLevel(uint32_t inputLaneId);
    float GetOutLevel(uint32_t inputLaneId);
    bool GetVoiceActivity(uint32_t inputLaneId);

    // WAV clips on an output lane's device. The clip value is the play count; when the clip stops,
    // spec.completion(buffer id, spec.user) runs through DoCallbacks. The clip is known by its buffer id
    // (written to *bufferId) only when bufferId is given.
    EngineResult PlayWav(uint32_t laneId, const WavSpec& spec, int32_t* bufferId);
    EngineResult CancelWav(int32_t bufferId);

    // Audio tests; completions reach the game through DoCallbacks.
    bool StartSpeakerTest(uint32_t outputLaneId, int32_t type, ICECompletionFunction completion, void* user);
    void StopSpeakerTest(uint32_t outputLaneId, int32_t code);  // lane 0: all
    // Ends the speaker tests, and the microphone tests playing back, left on output lanes the engine no longer
    // holds.
    void StopTestsOnLostLanes(int32_t code);
    bool StartMicTestRecord(uint32_t inputLaneId);
    EngineResult StartMicTestPlay(uint32_t inputLaneId, uint32_t outputLaneId, int32_t serverEcho,
                                  ICECompletionFunction completion, void* user);
    void StopMicTest(uint32_t inputLaneId, int32_t code);  // lane 0: all
    void StartMicRecording(uint32_t inputLaneId);
    void StopMicRecording(uint32_t inputLaneId);
    void RenameInputLane(uint32_t oldLaneId, uint32_t newLaneId);
    void RenameTestOutputLane(uint32_t oldLaneId, uint32_t newLaneId);

    // State dump: a new text file owned by the caller, and the audio logs of the owner and its input lanes.
    std::unique_ptr<MemoryFile> DumpState();
    std::vector<std::unique_ptr<MemoryFile>>& CollectAudioLogs(std::vector<std::unique_ptr<MemoryFile>>& out);

    // Values the companion links read and set, each under the main lock.
    void GetVersion(int32_t& major, int32_t& minor, int32_t& build);
    std::string GetName();
    uint64_t GetID();
    IPv4Address GetServerAddress();
    uint16_t GetServerPort();
    bool GetGSConnected();
    bool GetASConnected();
    uint32_t GetTransmitRate();
    uint8_t GetCodecId();
    bool GetSilenceSuppression();
    void SetSilenceSuppression(bool on);
    bool GetLoopback();
    void SetLoopback(bool on);
    bool GetPeerToPeer();
    bool GetAlwaysSend();
    void SetAlwaysSend(bool on);
    bool GetAudioLogging();
    // A lane's volume (1.0), mute flag and send-paused flag (false) as the engine holds them; the values in
    // brackets when there is no such lane.
    float GetVolume(uint32_t laneId);
    bool GetMute(uint32_t laneId);
    bool GetPauseSendAudio(uint32_t inputLaneId);

    // Deferred callbacks.
    void DoCallbacks();
    // The tests' completion trampoline: queues the game's completion with the code; takes the completion.
    static void DeferCallback_helper(TestCompletion* completion, int32_t code);

    // AudioEngineLink.
    void QueueCapturedAudio(uint32_t laneId, std::unique_ptr<float[]> samples, uint8_t voiceFlag,
                            uint8_t overloadFlag, float level) override;
    bool AcceptsCaptureFrom(uint32_t laneId) override;
    std::shared_ptr<Logger> GetLogger() override { return logger_; }
    int32_t GetJitterDepth() const override { return static_cast<int32_t>(jitter_.Depth()); }
    void AddZerosToFilters(uint32_t outputId) override;
    void DeferCallback(std::unique_ptr<DeferredCallback> callback) override;

    EngineOwnerId Owner() const { return owner_; }
    // The main lock, for an owner that changes several lanes as one step (its own lock taken first).
    ResourceLock* MainLock() { return &mainLock_; }
    bool IsRunning() const { return running_; }
    bool IsPaused() const { return paused_; }
    bool IsEncapsulating() {
        ScopedLock main(&mainLock_);
        return encapsulating_;
    }
    // Capsules waiting for the tick.
    size_t QueuedCapsules();

    // The engine's parts, for the state dump's readers and for tests. A caller holds the lock each part's
    // header names while the engine's ticks may run.
    JitterBuffer& Jitter() { return jitter_; }
    ChannelDecoders& Decoders() { return decoders_; }
    LaneTable& Lanes() { return laneTable_; }
    ServerLink& Link() { return link_; }
    TalkerTable& Talkers() { return talkers_; }
    ListenerMotion& Rotation() { return rotation_; }
    VoiceSender& Sender() { return sender_; }
    CaptureQueue& Captured() { return captured_; }
    AudioTests& Tests() { return tests_; }
    DeferredQueue& Deferred() { return deferred_; }

private:
    WendEngine(EngineOwnerId owner, std::shared_ptr<Logger> logger, LaneControl* lanes);

    void audio_capture(CaptureFrame& frame);
    // The tick's pass over talker levels and rotation speeds, under the stats lock.
    void DecayPass();
    template <typename AudioPacket>
    void handle_audio_packet(AudioPacket& packet, bool test, float directionSpeed, float rollSpeed);
    // The decoded samples of one stream, decoded by the channel's own decoder; null when there are none.
    std::shared_ptr<std::vector<float>> extract_audio(uint8_t channel, AudioPayload& payload,
                                                      AudioPayload* second, bool flag, uint32_t& count);
    bool process_packets();
    bool process_capsules();
    // Hands a packet built from received bytes to its handler; the capsule path passes no address check.
    void dispatch(uint8_t type, std::string bytes, const sockaddr_in& source, bool fromCapsule);
    void DrainSocket();
    void StopLanesStartedBy(size_t outputStarted, size_t inputStarted);
    void RemoveAllLanes();
    // Audio tests, under the main lock. The ticks play each test's due frame.
    void spktest_tick();
    void mictest_tick(uint32_t inputLaneId, MicRecording& recording);
    // The lanes part of the state dump.
    void DumpLanes(MemoryFile& file);

    AudioConfig config_;
    std::shared_ptr<Logger> logger_;
    NetworkSocket* socket_ = nullptr;  // the owner's
    CodecManager* codecManager_;       // the process-wide one
    LaneControl* lanes_;               // the device manager's side of the lanes
    EngineOwnerId owner_;
    bool configured_ = false;
    std::atomic<bool> running_{false};
    std::atomic<bool> paused_{false};
    uint32_t lastDecayMs_ = 0;  // of the tick's last decay pass
    // The engine's version numbers; nothing sets them.
    int32_t versionMajor_ = 0;
    int32_t versionMinor_ = 0;
    int32_t versionBuild_ = 0;

    // Transport: capsules for the game and received datagrams.
    CapsuleFunction capsuleFunction_ = nullptr;
    void* capsuleUser_ = nullptr;
    bool encapsulating_ = false;
    bool lengthPrefixed_ = false;
    std::vector<uint8_t> receiveBuffer_;  // one datagram
    // Playback: the blocks of one flush, the lanes they go to, and a noisy copy, a silent block or a
    // discarded render.
    std::vector<StreamBlock> flushBlocks_;
    std::vector<uint32_t> flushLanes_;
    std::vector<float> scratch_;

    // The engine's locks, always taken in this order: the main lock, then the stats lock or the capture lock
    // (never both at once), then the deferred lock. All are recursive for the thread that holds them.
    // - Main lock: everything not named below. Held for the whole of both ticks, and a second time while a
    //   received packet or a concealment fills the lanes' slots (the flush releases that hold).
    // - Stats lock: what game threads read or hand over without waiting for the main lock: the statistics
    //   and the socket's port (ServerLink), the talk-target hand-over (VoiceSender), the talker levels and
    //   the request for talking flags (TalkerTable), the listener's rotation (ListenerMotion) and the capsule
    //   queue below.
    // - Capture lock, owned by captured_: the captured frames and the lanes in microphone playback. The
    //   capture path takes only this lock, after the device manager's and the echo hub's locks.
    // - Deferred lock, owned by deferred_: innermost. Taken under any of the others (a capsule sent, a test
    //   completed), never held while another engine lock is taken.
    // The device manager's lock comes after the main lock when lanes are acquired or released.
    ResourceLockImpl mainLock_;
    ResourceLockImpl statsLock_;
    std::deque<std::unique_ptr<Packet::Capsule>> capsules_;  // stats lock

    // The engine's parts.
    JitterBuffer jitter_;       // the sequence check and the jitter-depth policy
    ChannelDecoders decoders_;  // the receive channels' decoders and concealment
    LaneTable laneTable_;       // the lanes held, the default lane, routes and clips
    ServerLink link_;           // the audio server, the counters and the statistics
    TalkerTable talkers_;       // talker levels, talking flags and the talker dictionary
    ListenerMotion rotation_;   // the listener's facing and turning speeds
    VoiceSender sender_;        // captured frames to packets
    CaptureQueue captured_;     // frames from the capture path
    AudioTests tests_;          // speaker and microphone tests and the recordings
    DeferredQueue deferred_;    // work for the game
};
