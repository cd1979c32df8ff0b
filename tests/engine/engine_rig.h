#pragma once
// A running audio engine on a stepped clock, its voice socket on loopback, a stand-in for the device
// manager's lanes, and a test peer that plays the audio server.

#include "engine/wend_engine.h"
#include "foundation/logger.h"
#include "net/network_socket.h"
#include "platform/clock.h"
#include "tests/foundation/log_capture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Reaches the engine's state for set-up and checks.
class WendEngineProbe {
public:
    explicit WendEngineProbe(WendEngine& engine) : e_(engine) {}
    void AddInputLane(uint32_t id, bool pauseSend = false) { e_.laneTable_.Inputs()[id] = InputLaneEntry{pauseSend}; }
    // An output lane whose render host mixes into the given output mode (2: one channel).
    void AddOutputLane(uint32_t id, int32_t outputMode = 2) {
        OutputLaneEntry entry;
        entry.render_host = std::make_unique<RenderHost>();
        entry.render_host->SetOutputMode(outputMode);
        entry.channels = static_cast<uint32_t>(entry.render_host->GetChannelCount());
        ScopedLock main(&e_.mainLock_);
        e_.laneTable_.AddOutput(id, std::move(entry));
    }
    OutputLaneEntry& Lane(uint32_t id) { return e_.laneTable_.Outputs().at(id); }
    void SetRoute(uint8_t flags, uint32_t lane) { e_.laneTable_.SetRoute(flags, lane); }
    void SetJitterIndex(uint32_t index) { e_.jitter_.SetDepth(index); }
    uint32_t JitterIndex() const { return e_.jitter_.Depth(); }
    uint16_t LastInSeq() const { return e_.jitter_.LastSeq(); }
    bool InSilence() const { return e_.jitter_.InSilence(); }
    ChannelState State(uint32_t channel) const { return e_.decoders_.State(channel); }
    Codec* Decoder(uint32_t channel) const { return e_.decoders_.Decoder(channel); }
    void SetInSilence(bool on) { e_.jitter_.SetInSilence(on); }
    void SetLastInSeq(uint16_t seq) {
        const bool silent = e_.jitter_.InSilence();
        e_.jitter_.SetInSilence(true);
        e_.jitter_.CheckSequence(seq, true);
        e_.jitter_.SetInSilence(silent);
    }
    void SetChannelState(uint32_t channel, ChannelState s) { e_.decoders_.SetState(channel, s); }
    void SetAlwaysSend(bool on) { e_.sender_.SetAlwaysSend(on); }
    void SetLoopback(bool on) { e_.sender_.SetLoopback(on); }
    void SetSilenceSuppression(bool on) { e_.sender_.SetSilenceSuppression(on); }
    void SetTalkingFlagsWanted(bool) {
        std::vector<uint64_t> ids;
        std::vector<uint8_t> levels;
        e_.talkers_.Flags(ids, levels);
        e_.talkers_.TakeFlagsRequest();
    }
    void SetOutSeq(uint16_t seq) { e_.sender_.SetSequence(seq); }
    void SetMicPlayback(uint32_t lane, bool on) {
        e_.captured_.SetPlaybackLanes(on ? std::set<uint32_t>{lane} : std::set<uint32_t>{});
    }
    MicRecording& Recording(uint32_t lane) { return e_.tests_.Recording(lane); }
    uint16_t OutSeq() const { return e_.sender_.Sequence(); }
    bool GsConnected() const { return e_.link_.GsConnected(); }
    bool AsConnected() const { return e_.link_.AsConnected(); }
    bool Running() const { return e_.running_; }
    bool Encapsulating() const { return e_.encapsulating_; }
    uint8_t CodecId() const { return e_.sender_.CodecId(); }
    uint64_t PlayerId() const { return e_.link_.PlayerId(); }
    int32_t NoAudioCountdown() const { return e_.sender_.NoAudioCountdown(); }
    const TalkTargets& Announced() const { return e_.sender_.AnnouncedTargets(); }
    const TalkTargets& ActiveTargets() const { return e_.sender_.ActiveTargets(); }
    size_t QueuedFrames() { return e_.captured_.Size(); }
    size_t QueuedCapsules() {
        ScopedLock stats(&e_.statsLock_);
        return e_.capsules_.size();
    }
    size_t QueuedCallbacks() { return e_.deferred_.Size(); }
    uint32_t Count(PacketCounters::Counter c) const { return e_.link_.Counters().counts[c]; }
    uint32_t NatUnanswered() const { return e_.link_.NatUnanswered(); }
    IPv4Address Server() const { return e_.link_.Server(); }
    uint16_t ServerPort() const { return e_.link_.ServerPort(); }
    IPv4Address PreviousServer() const { return e_.link_.PreviousServer(); }
    uint16_t PreviousPort() const { return e_.link_.PreviousPort(); }
    EngineStats Live() { return e_.link_.Live(); }
    void SetOutputLevels(uint32_t count, float value, uint32_t timeMs) {
        const std::vector<float> levels(count, value);
        e_.link_.SetOutputLevels(levels.data(), count, timeMs);
    }
    void SetDefaultOutputLane(uint32_t id) { e_.laneTable_.SetDefaultOutput(id); }
    ListenerRotation Pending() { return e_.rotation_.Pending(); }
    void DecayRotation(float seconds) { e_.rotation_.Decay(seconds); }
    void PublishRotation() { e_.rotation_.Publish(); }
    ListenerRotation Active() const { return e_.rotation_.Active(); }
    bool ResyncArmed() const { return e_.talkers_.ResyncArmed(); }
    int64_t ResyncDeadline() const { return e_.talkers_.ResyncDeadline(); }
    bool TalkingFlagsWanted() const { return e_.talkers_.FlagsWanted(); }
    WendPrivate::synced_dictionary& Dictionary() { return e_.talkers_.Dictionary(); }
    // Audio tests.
    const AudioTestState& Tests() const { return e_.tests_.State(); }
    AudioTestState& MutableTests() { return e_.tests_.State(); }
    bool HasMicRecording(uint32_t lane) const { return e_.tests_.HasRecording(lane); }
    bool MicPlaybackBlocks(uint32_t lane) { return !e_.captured_.Accepts(lane); }
    void SetCodecId(uint8_t id) { e_.sender_.UseCodecId(id); }
    Codec* CaptureCodec() const { return e_.sender_.CaptureCodec(); }
    uint32_t DefaultOutputLane() const { return e_.laneTable_.DefaultOutput(); }
    std::map<uint8_t, uint32_t> Routes() const { return e_.laneTable_.Routes(); }
    std::map<uint32_t, uint32_t> WavMap() const { return e_.laneTable_.Clips(); }
    // Counts as the engine does, stamped with the clock's time now.
    void Bump(PacketCounters::Counter c, uint32_t n = 1) { e_.link_.Count(c, n); }
    // What a client engine's operations leave in the engine.
    void SetTalker(uint64_t id, float level) {
        e_.talkers_.SetLevel(id, level);
    }
    std::vector<uint32_t> OutputLaneIds() {
        ScopedLock main(&e_.mainLock_);
        return e_.laneTable_.OutputIds();
    }
    bool PauseSend(uint32_t inputLane) {
        ScopedLock main(&e_.mainLock_);
        return e_.laneTable_.Inputs().at(inputLane).pause_send_audio;
    }
    uint32_t Route(uint8_t key) {
        ScopedLock main(&e_.mainLock_);
        const auto it = e_.laneTable_.Routes().find(key);
        return it == e_.laneTable_.Routes().end() ? 0 : it->second;
    }
    TalkTargets PendingTargets() { return e_.sender_.PendingTargets(); }

private:
    WendEngine& e_;
};

// The device manager's side of the lanes: records every call and fails on request.
class FakeLanes : public LaneControl {
public:
    EngineResult StartPlay(uint32_t id) override {
        calls.push_back("StartPlay " + std::to_string(id));
        return failPlay.count(id) ? 1 : 0;
    }
    void StopPlay(uint32_t id) override { calls.push_back("StopPlay " + std::to_string(id)); }
    EngineResult ReleaseOutputLane(uint32_t id, WendEngine*) override {
        calls.push_back("ReleaseOutputLane " + std::to_string(id));
        return 0;
    }
    void PlayOutput(uint32_t id, const float* samples, uint32_t count) override {
        played.push_back({id, std::vector<float>(samples, samples + count)});
    }
    uint32_t ResetBuffers(uint32_t id) override {
        calls.push_back("ResetBuffers " + std::to_string(id));
        return resetAdds;
    }
    EngineResult StartCapture(uint32_t id, WendEngine*) override {
        calls.push_back("StartCapture " + std::to_string(id));
        return failCapture.count(id) ? 7 : 0;
    }
    EngineResult StopCapture(uint32_t id, WendEngine*) override {
        calls.push_back("StopCapture " + std::to_string(id));
        return 0;
    }
    EngineResult ReleaseInputLane(uint32_t id, WendEngine*) override {
        calls.push_back("ReleaseInputLane " + std::to_string(id));
        return 0;
    }

    struct Played {
        uint32_t lane;
        std::vector<float> samples;
    };
    std::vector<std::string> calls;
    std::vector<Played> played;
    uint32_t resetAdds = 0;
    std::map<uint32_t, bool> failPlay;
    std::map<uint32_t, bool> failCapture;
};

// Fields of an audio packet, read straight from the bytes (it is never scrambled):
// [05][type][volume][n][n targets][seq, 16 bits BE][flag word, var, types 0x38/0x40][payload].
struct AudioHeader {
    uint8_t type = 0;
    uint8_t volume = 0;
    std::vector<uint8_t> targets;
    uint16_t seq = 0;
    std::optional<uint32_t> flagWord;
    uint8_t codec = 0;
};

inline std::optional<AudioHeader> ReadAudioHeader(const std::string& d) {
    auto at = [&](size_t i) { return static_cast<uint8_t>(d[i]); };
    if (d.size() < 4 || at(0) != 5) return std::nullopt;
    AudioHeader h;
    h.type = at(1);
    h.volume = at(2);
    size_t i = 3;
    const size_t n = at(i++);
    if (d.size() < i + n + 2) return std::nullopt;
    for (size_t k = 0; k < n; ++k) h.targets.push_back(at(i++));
    h.seq = static_cast<uint16_t>(at(i) << 8 | at(i + 1));
    i += 2;
    if (h.type == 0x38 || h.type == 0x40) {
        uint32_t v = 0;
        uint8_t b = 0;
        do {
            if (i >= d.size()) return std::nullopt;
            b = at(i++);
            v = v << 7 | (b & 0x7F);
        } while (b & 0x80);
        h.flagWord = v;
    }
    if (i >= d.size()) return std::nullopt;
    h.codec = at(i);
    return h;
}

// The audio server's side: a UDP socket on 127.0.0.1.
class TestPeer {
public:
    TestPeer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~TestPeer() { ::close(fd_); }
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    uint16_t port() const { return port_; }

    // A datagram and the loopback port it came from.
    struct Datagram {
        std::string bytes;
        uint16_t from_port = 0;
    };

    // Every datagram that arrived, in order, with its sender's port. Loopback delivers during the sender's
    // call, so nothing sent before this call is still on its way.
    std::vector<Datagram> TakeWithSenders() {
        std::vector<Datagram> out;
        char buffer[20480];
        pollfd p{fd_, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) break;
            out.push_back({std::string(buffer, static_cast<size_t>(n)), ntohs(from.sin_port)});
        }
        return out;
    }

    // Every datagram that arrived, in order.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        for (Datagram& d : TakeWithSenders()) out.push_back(std::move(d.bytes));
        return out;
    }

    // Datagrams of the given types only.
    std::vector<std::string> TakeTypes(std::initializer_list<uint8_t> types) {
        std::vector<std::string> out;
        for (auto& d : Take()) {
            if (d.size() >= 2) {
                for (uint8_t t : types) {
                    if (static_cast<uint8_t>(d[1]) == t) out.push_back(d);
                }
            }
        }
        return out;
    }

    void SendTo(uint16_t port, const std::string& bytes) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// One 960-sample frame: a sine of the given peak.
inline std::unique_ptr<float[]> SineFrame(float peak, float hz = 440.0f) {
    auto f = std::make_unique<float[]>(960);
    for (int i = 0; i < 960; ++i) f[i] = peak * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(i) / 16000.0f);
    return f;
}

struct EngineRig {
    platform::ManualClock clock;
    platform::ScopedClockSource useClock{clock};
    zeltest::LogCapture log;
    std::shared_ptr<Logger> logger;
    std::unique_ptr<NetworkSocket> socket;
    FakeLanes lanes;
    TestPeer peer;
    std::unique_ptr<WendEngine> engine;

    explicit EngineRig(bool withSocket = true) {
        clock.SetUnixTime(1000000);
        logger = std::make_shared<Logger>(DEBUG, nullptr, false, &zeltest::LogCapture::Callback, &log, true);
        if (withSocket) socket = NetworkSocket::Create(logger.get(), 0);
        engine = WendEngine::Create(0x1234, logger, &lanes);
        engine->Configure(socket.get());
        engine->SetServer(IPv4Address(127, 0, 0, 1), peer.port());
    }
    ~EngineRig() { engine.reset(); }

    WendEngineProbe probe() { return WendEngineProbe(*engine); }
    uint16_t enginePort() const { return socket->GetBoundPort(); }

    void Frame(uint32_t lane, float peak, bool voice) {
        engine->QueueCapturedAudio(lane, SineFrame(peak), voice ? 1 : 0, 0, peak);
    }
    // One tick 30 ms later.
    void Tick() {
        clock.AdvanceMs(30);
        engine->Tick();
    }
};
