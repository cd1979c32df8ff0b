#pragma once
// Small stand-ins for what devices reach above the audio folder: the fake-device registry, the lane a
// capture device hands its blocks to, and an engine link for output devices and lanes.

#include "audio/fake/fake_device_manager.h"
#include "audio/lanes/capture_lane.h"
#include "audio/lanes/engine_link.h"
#include "foundation/logger.h"
#include "platform/clock.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zeltest {

inline std::shared_ptr<Logger> MakeTestLogger() {
    auto logger = std::make_shared<Logger>(DEBUG, nullptr, false, nullptr, nullptr, true);
    logger->SetLogSize(100000);
    return logger;
}

// Every kept line of a level joined, for searching.
inline std::string LoggedText(Logger& logger, int32_t level) {
    std::string text;
    for (const auto& line : logger.RecentLines(level)) text += line.text + "\n";
    return text;
}

class FakeRegistry : public FakeDeviceManager {
public:
    FakeRegistry() : logger(MakeTestLogger()) { SetFakeDeviceManager(this); }
    ~FakeRegistry() override { SetFakeDeviceManager(nullptr); }

    std::shared_ptr<Logger> GetLogger() override { return logger; }
    bool FindInputDef(const DeviceGUID& guid) override {
        std::lock_guard<std::mutex> hold(mutex);
        return guids.count(guid) != 0;
    }
    bool FindOutputDef(const DeviceGUID& guid) override { return FindInputDef(guid); }
    bool FindFileInputDef(const std::string& path) override {
        std::lock_guard<std::mutex> hold(mutex);
        return inputPaths.count(path) != 0;
    }
    bool FindFileOutputDef(const std::string& path) override {
        std::lock_guard<std::mutex> hold(mutex);
        return outputPaths.count(path) != 0;
    }
    void Add(const DeviceGUID& guid) {
        std::lock_guard<std::mutex> hold(mutex);
        guids.insert(guid);
    }
    void Remove(const DeviceGUID& guid) {
        std::lock_guard<std::mutex> hold(mutex);
        guids.erase(guid);
    }
    std::string Logged(int32_t level) { return LoggedText(*logger, level); }

    std::shared_ptr<Logger> logger;
    std::mutex mutex;
    std::set<DeviceGUID> guids;
    std::set<std::string> inputPaths;
    std::set<std::string> outputPaths;
};

// Collects every block a capture device hands over.
class RecordingLane : public CaptureLane {
public:
    void ProcessCapturedData(uint32_t count, std::unique_ptr<float[]> samples) override {
        deliveries.push_back(count);
        samplesSeen.insert(samplesSeen.end(), samples.get(), samples.get() + count);
    }
    std::shared_ptr<Logger> GetLogger() override { return logger; }

    std::shared_ptr<Logger> logger = MakeTestLogger();
    std::vector<uint32_t> deliveries;
    std::vector<float> samplesSeen;
};

// An engine that records what devices, clips and lanes hand it.
class FakeEngine : public AudioEngineLink {
public:
    struct Frame {
        uint32_t laneId;
        std::vector<float> samples;
        uint8_t voiceFlag;
        uint8_t overloadFlag;
        float level;
    };

    void QueueCapturedAudio(uint32_t laneId, std::unique_ptr<float[]> samples, uint8_t voiceFlag,
                            uint8_t overloadFlag, float level) override {
        std::lock_guard<std::mutex> hold(mutex);
        frames.push_back({laneId, std::vector<float>(samples.get(), samples.get() + 960), voiceFlag, overloadFlag,
                          level});
        framePointers.push_back(samples.get());
        retained.push_back(std::move(samples));
        if (sequence) sequence->push_back(this);
    }
    bool AcceptsCaptureFrom(uint32_t) override { return accepts; }
    std::shared_ptr<Logger> GetLogger() override { return logger; }
    int32_t GetJitterDepth() const override { return jitterDepth; }
    void AddZerosToFilters(uint32_t outputId) override { zeroedOutputs.push_back(outputId); }
    void DeferCallback(std::unique_ptr<DeferredCallback> callback) override {
        std::lock_guard<std::mutex> hold(mutex);
        deferred.push_back(std::move(callback));
    }
    // Runs the deferred calls as the game's thread would.
    void RunDeferred() {
        std::vector<std::unique_ptr<DeferredCallback>> calls;
        {
            std::lock_guard<std::mutex> hold(mutex);
            calls.swap(deferred);
        }
        for (auto& call : calls) call->Invoke();
    }
    size_t FrameCount() {
        std::lock_guard<std::mutex> hold(mutex);
        return frames.size();
    }

    std::mutex mutex;
    std::shared_ptr<Logger> logger = MakeTestLogger();
    bool accepts = true;
    int32_t jitterDepth = 3;
    std::vector<Frame> frames;
    std::vector<const float*> framePointers;
    std::vector<std::unique_ptr<float[]>> retained;
    std::vector<uint32_t> zeroedOutputs;
    std::vector<std::unique_ptr<DeferredCallback>> deferred;
    std::vector<FakeEngine*>* sequence = nullptr;  // shared by engines whose hand-off order a test checks
};

// A manual clock installed for the test's scope, starting at a given tick.
// The ids a clip's completion reports, in order.
struct ClipCompletions {
    std::vector<uint32_t> ids;
    static void Record(uint32_t id, void* self) { static_cast<ClipCompletions*>(self)->ids.push_back(id); }
};

struct SteppedClock {
    explicit SteppedClock(uint32_t startMs = 100000) { clock.SetTickMs(startMs); }
    platform::ManualClock clock;
    platform::ScopedClockSource use{clock};
};

}  // namespace zeltest
