// Lanes and client registration at the device manager: input lanes shared per device, output lanes one per
// use, set-up failures undone, and the capture tick running exactly while client engines are registered.

#include "engine/device_manager.h"

#include "audio/lanes/echo_reference_hub.h"
#include "audio/lanes/engine_link.h"
#include "foundation/log_level.h"
#include "foundation/logger.h"
#include "foundation/tick_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace WendClientPrivate;

namespace {

// A Logger sink that ignores the level and appends each line's text to the vector passed as the
// user pointer.
void Collect(int32_t, const char* text, void* lines) {
    static_cast<std::vector<std::string>*>(lines)->emplace_back(text);
}

// A minimal AudioEngineLink. It counts queued frames, accepts capture from any lane and reports a
// jitter depth of 2. Deferred callbacks are dropped: the unique_ptr is destroyed on return without
// Invoke.
class StubEngine : public AudioEngineLink {
public:
    explicit StubEngine(std::shared_ptr<Logger> logger = nullptr) : logger_(std::move(logger)) {}
    void QueueCapturedAudio(uint32_t, std::unique_ptr<float[]>, uint8_t, uint8_t, float) override { ++frames; }
    bool AcceptsCaptureFrom(uint32_t) override { return true; }
    std::shared_ptr<Logger> GetLogger() override { return logger_; }
    int32_t GetJitterDepth() const override { return 2; }
    void AddZerosToFilters(uint32_t) override {}
    void DeferCallback(std::unique_ptr<DeferredCallback>) override {}
    int frames = 0;

private:
    std::shared_ptr<Logger> logger_;
};

// Counts capture passes instead of ticking devices.
class CountingManager : public DeviceManager {
public:
    using DeviceManager::DeviceManager;
    // A comma expression: it increments passes and returns 0.
    int32_t TickInputDevices() override { return ++passes, 0; }
    int passes = 0;

protected:
    // Both enumerations report no system devices.
    InputDeviceMap EnumerateCaptureDevices() override { return {}; }
    OutputDeviceMap EnumeratePlaybackDevices() override { return {}; }
};

class LanesTest : public ::testing::Test {
protected:
    // The fake device manager, echo hub and state maps are installed globally before Refresh, and
    // the previous fake manager is saved. The null mic and sink are added to the fakes so Refresh
    // can find them, and their manager ids are kept in mic and sink.
    LanesTest() : previousFakes(GetFakeDeviceManager()) {
        SetFakeDeviceManager(&fakes);
        SetEchoReferenceHub(&hub);
        SetDeviceStateMaps(&manager.StateMaps());
        EXPECT_EQ(fakes.AddNullDevice(&micGuid, "Mic", true), ICE_NO_ERROR);
        EXPECT_EQ(fakes.AddNullDevice(&sinkGuid, "Sink", false), ICE_NO_ERROR);
        manager.Refresh();
        mic = manager.GetInputDevice(micGuid)->GetId();
        sink = manager.GetOutputDevice(sinkGuid)->GetId();
    }
    // Undoes the constructor's global settings in reverse order and restores the saved fake
    // manager.
    ~LanesTest() override {
        SetDeviceStateMaps(nullptr);
        SetEchoReferenceHub(nullptr);
        SetFakeDeviceManager(previousFakes);
    }

    FakeDeviceManager* previousFakes;

    FakeDeviceManagerImpl fakes;
    EchoReferenceHub hub;
    // Declared after fakes and hub, so the manager is constructed after them and destroyed before
    // them.
    CountingManager manager{&fakes, nullptr};
    DeviceGUID micGuid{}, sinkGuid{};
    uint32_t mic = 0, sink = 0;
};

}  // namespace

TEST_F(LanesTest, EnginesOnOneInputDeviceShareOneLaneUntilTheLastLeaves) {
    StubEngine first, second, stranger;
    InputLane* a = nullptr;
    InputLane* b = nullptr;
    ASSERT_EQ(manager.AcquireInputLane(mic, 0, &first, &a), ENGINE_OK);
    // The second engine asks for sub-device 3 on the same device and receives the very same lane.
    ASSERT_EQ(manager.AcquireInputLane(mic, 3, &second, &b), ENGINE_OK);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_NE(a->GetDevice(), manager.GetInputDevice(mic).get()) << "the lane works on a clone";
    EXPECT_EQ(a->GetDevice()->GetState(), 3u) << "the later engine's sub-device applies to the shared device";
    EXPECT_EQ(manager.FindInputLane(a->GetLaneId()), a);

    // An engine that never acquired the lane is refused with kNotRegistered.
    EXPECT_EQ(manager.StartCapture(a, &stranger), InputLane::kNotRegistered);
    EXPECT_EQ(manager.StartCapture(a, &first), ENGINE_OK);
    EXPECT_TRUE(a->IsDeviceRunning());
    EXPECT_EQ(manager.StartCapture(a, &second), ENGINE_OK);
    // Capture keeps running while any registered engine still wants it.
    EXPECT_EQ(manager.StopCapture(a, &first), ENGINE_OK);
    EXPECT_TRUE(a->IsDeviceRunning()) << "still recording for the second engine";

    const uint32_t laneId = a->GetLaneId();
    // The lane survives the first release because the second engine still holds it.
    EXPECT_EQ(manager.ReleaseInputLane(a, &first), ENGINE_OK);
    EXPECT_EQ(manager.FindInputLane(laneId), a);
    EXPECT_EQ(manager.ReleaseInputLane(a, &second), ENGINE_OK);
    EXPECT_EQ(manager.FindInputLane(laneId), nullptr) << "the lane left with its last engine";

    // A new lane on the device is a new lane with a new id.
    InputLane* again = nullptr;
    ASSERT_EQ(manager.AcquireInputLane(mic, 0, &first, &again), ENGINE_OK);
    // Lane ids grow and are not reused for the device's next lane.
    EXPECT_GT(again->GetLaneId(), laneId);
    EXPECT_EQ(manager.ReleaseInputLane(again, &first), ENGINE_OK);
}

TEST_F(LanesTest, OutputLanesAreOnePerUseAndRegisteredWithTheEchoHub) {
    StubEngine engine;
    OutputLane* one = nullptr;
    OutputLane* two = nullptr;
    // The fifth argument is the channel count, as two->link.channels shows with 6.
    ASSERT_EQ(manager.AcquireOutputLane(sink, 0, &engine, 2, &one), ENGINE_OK);
    ASSERT_EQ(manager.AcquireOutputLane(sink, 0, &engine, 6, &two), ENGINE_OK);
    ASSERT_TRUE(one && two);
    EXPECT_NE(one->LaneId(), two->LaneId());
    EXPECT_NE(one->device.get(), two->device.get());
    EXPECT_EQ(one->useCount, 1u);
    EXPECT_EQ(two->link.channels, 6u);
    EXPECT_EQ(two->link.engine, &engine);
    EXPECT_TRUE(one->device->IsLive());
    // RegisterOutput returns false here because the id is already registered; after release it
    // returns true.
    EXPECT_FALSE(hub.RegisterOutput(one->LaneId())) << "made lanes are known to the hub";

    EXPECT_EQ(manager.StartPlay(one->LaneId()), ENGINE_OK);
    // 9999 names no lane.
    EXPECT_EQ(manager.StartPlay(9999), ENGINE_NO_OUTPUT_LANE);
    const uint32_t id = one->LaneId();
    EXPECT_EQ(manager.ReleaseOutputLane(one, &engine), ENGINE_OK);
    EXPECT_EQ(manager.FindOutputLane(id), nullptr);
    EXPECT_TRUE(hub.RegisterOutput(id)) << "a released lane left the hub";
    EXPECT_EQ(manager.ReleaseOutputLane(static_cast<OutputLane*>(nullptr), &engine), ENGINE_NO_LANE);
    EXPECT_EQ(manager.ReleaseOutputLane(two, &engine), ENGINE_OK);
}

TEST_F(LanesTest, UnknownDevicesAndFailedSetUpsLeaveNoLane) {
    StubEngine engine;
    // Set to a non-null value first, so the test can see a failed acquire reset them to null; they
    // are never dereferenced.
    InputLane* input = reinterpret_cast<InputLane*>(1);
    OutputLane* output = reinterpret_cast<OutputLane*>(1);
    EXPECT_EQ(manager.AcquireInputLane(999, 0, &engine, &input), ENGINE_INVALID_DEVICE);
    EXPECT_EQ(input, nullptr);
    EXPECT_EQ(manager.AcquireOutputLane(999, 0, &engine, 2, &output), ENGINE_INVALID_DEVICE);
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(manager.ReleaseInputLane(static_cast<InputLane*>(nullptr), &engine), ENGINE_NO_LANE);

    // The device's definition is gone: its clone refuses to initialise and the lane is undone.
    std::vector<std::string> lines;
    auto logger = std::make_shared<Logger>(DEBUG, nullptr, false, Collect, &lines, true);
    manager.SetLogger(logger);
    // After Refresh the manager still knows the mic's id, but the fakes no longer have it, so
    // setting up the clone fails.
    ASSERT_EQ(fakes.RemoveDevice(micGuid), ICE_NO_ERROR);
    EXPECT_EQ(manager.AcquireInputLane(mic, 0, &engine, &input), ENGINE_DEVICE_REMOVED);
    EXPECT_EQ(input, nullptr);
    EXPECT_EQ(manager.FindInputLane(1), nullptr);
    bool logged = false;
    for (const auto& line : lines)
        logged |= line.find("Input device: " + std::to_string(mic) + " failed to initialise") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(LanesTest, LaneValuesReadInDecibelsAndTheSuppressionSwitch) {
    StubEngine engine;
    InputLane* lane = nullptr;
    ASSERT_EQ(manager.AcquireInputLane(mic, 0, &engine, &lane), ENGINE_OK);
    // Power values read as 10 log10, the gain as an amplitude, 20 log10.
    const VoiceProcessor& processor = lane->GetVoiceProcessor();
    // The +1e-10 keeps log10 finite when a value is zero. Both sides apply the same formula to the
    // processor's raw values.
    EXPECT_NEAR(manager.GetNoiseLevel(lane), 10.0f * std::log10(processor.GetNoiseLevel() + 1e-10f), 1e-4f);
    EXPECT_NEAR(manager.GetAGCGain(lane), 20.0f * std::log10(processor.GetGain() + 1e-10f), 1e-4f);
    EXPECT_FALSE(manager.GetVoiceActivity(lane));
    // A null lane reads as the floors: 10·log10(1e-10) = -100 and 20·log10(1e-10) = -200.
    EXPECT_NEAR(manager.GetNoiseLevel(nullptr), -100.0f, 1e-3f);
    EXPECT_NEAR(manager.GetAGCGain(nullptr), -200.0f, 1e-3f);
    manager.SetSuppression(lane, false);
    EXPECT_FALSE(manager.GetSuppression(lane));
    manager.SetSuppression(lane, true);
    EXPECT_TRUE(manager.GetSuppression(lane));
    EXPECT_EQ(manager.ReleaseInputLane(lane, &engine), ENGINE_OK);
}

TEST(DeviceManagerClients, TheCaptureTickRunsWhileAnyClientIsRegistered) {
    TickManager ticks;
    // No fake device manager is given; only the tick manager matters here.
    CountingManager manager(nullptr, &ticks);
    int a = 0, b = 0, c = 0;
    std::vector<std::string> linesA, linesB;
    auto loggerA = std::make_shared<Logger>(DEBUG, nullptr, false, Collect, &linesA, true);
    auto loggerB = std::make_shared<Logger>(DEBUG, nullptr, false, Collect, &linesB, true);

    // With no client registered, the capture tick does not run.
    ticks.Tick();
    EXPECT_EQ(manager.passes, 0) << "no capture tick without a client";
    manager.RegisterClient(&a, loggerA);
    ticks.Tick();
    EXPECT_EQ(manager.passes, 1);
    manager.RegisterClient(&b, loggerB);
    manager.DeregisterClient(&a);
    EXPECT_EQ(manager.ClientCount(), 1u);
    linesB.clear();
    // c was never registered, so the call logs one line containing "unknown" through loggerB, the
    // logger of the one client still registered.
    manager.DeregisterClient(&c);
    ASSERT_EQ(linesB.size(), 1u) << "the logger passed to the client left";
    EXPECT_NE(linesB[0].find("unknown"), std::string::npos);
    manager.DeregisterClient(&b);

    // Registered again, the tick is due at once: it ran above only if it was registered then.
    manager.RegisterClient(&c, loggerA);
    ticks.Tick();
    EXPECT_EQ(manager.passes, 2);
    manager.DeregisterClient(&c);
    // With the last client gone, a further Tick adds no pass.
    ticks.Tick();
    EXPECT_EQ(manager.passes, 2) << "the last client took the tick with it";
}
