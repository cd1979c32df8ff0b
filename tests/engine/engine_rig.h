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

// An output lane whose render host mixes into the given output mode (2: one channel), held without a device.
inline OutputLaneEntry HostedOutputLane(int32_t outputMode = 2) {
    OutputLaneEntry entry;
    entry.render_host = std::make_unique<RenderHost>();
    entry.render_host->SetOutputMode(outputMode);
    entry.channels = static_cast<uint32_t>(entry.render_host->GetChannelCount());
    return entry;
}

// The output lanes an engine holds, read under its main lock (its ticks may run meanwhile).
inline std::vector<uint32_t> OutputLaneIdsOf(WendEngine& e) {
    ScopedLock main(e.MainLock());
    return e.Lanes().OutputIds();
}

// The output lane routed for a payload flags byte, 0 for none, read under the main lock.
inline uint32_t RouteOf(WendEngine& e, uint8_t key) {
    ScopedLock main(e.MainLock());
    const auto& routes = e.Lanes().Routes();
    const auto found = routes.find(key);
    return found == routes.end() ? 0 : found->second;
}

// Output levels as a render of the default lane leaves them.
inline void SetOutputLevelsOf(WendEngine& e, uint32_t count, float value, uint32_t timeMs) {
    const std::vector<float> levels(count, value);
    e.Link().SetOutputLevels(levels.data(), count, timeMs);
}

// Makes `last` the received stream's last number, as a packet so numbered would; the silence flag stays.
inline void SetLastReceived(WendEngine& e, uint16_t last) {
    const bool silent = e.Jitter().InSilence();
    e.Jitter().SetInSilence(true);
    e.seq_check(last);
    e.Jitter().SetInSilence(silent);
}

// The game asks for talking flags and the engine takes it up, without the no-audio run a tick arms.
inline void AskForTalkingFlags(WendEngine& e) {
    std::vector<uint64_t> ids;
    std::vector<uint8_t> levels;
    e.GetTalkingFlags(ids, levels);
    e.Talkers().TakeFlagsRequest();
}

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
