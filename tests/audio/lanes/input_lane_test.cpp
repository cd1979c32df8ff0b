/*
 * These tests cover InputLane, which assembles captured sample blocks into frames and hands each
 * frame to the engines registered with it. LaneFixture installs an EchoReferenceHub, then builds
 * lane 7 around a ScriptedInput that counts device starts and stops. The tests drive the lane
 * directly with Register, StartCapture, StopCapture and ProcessCapturedData. They then check the
 * frames and call order recorded by the fake engines, the device counters, the logger the lane
 * uses, and the hub's readers. Engines sorts three fake engines by address, so the expected
 * delivery order can be written down.
 */
#include "audio/devices/input_device.h"
#include "audio/lanes/echo_reference_hub.h"
#include "audio/lanes/input_lane.h"
#include "foundation/memory_file.h"
#include "platform/capture_mixer.h"
#include "tests/audio/device_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

namespace {

// A capture device whose starts fail as often as the test says; the lane's tests deliver blocks themselves.
class ScriptedInput : public InputDevice {
public:
    ScriptedInput(int* starts, int* stops, int failingStarts)
        : InputDevice(1, "Lane mic", kDeviceTypeCapture), starts_(starts), stops_(stops), failing_(failingStarts) {}
    InputDevice* Clone() override { return nullptr; }
    int32_t RecTick() override { return 0; }
    int32_t StartRec() override {
        ++*starts_;
        // Every call is counted, including failed ones. The first failingStarts calls return the
        // failure code and later calls return 0. With failingStarts 1, the first start fails and
        // the second succeeds.
        return failing_-- > 0 ? kDeviceCaptureStartFailed : 0;
    }
    void StopRec() override { ++*stops_; }
    void RaiseMinimumVolume(float) override {}

private:
    int* starts_;
    int* stops_;
    int failing_;
};

// Each delivery gets its own fresh buffer. A count of 0 gives an empty array, which the "nothing"
// case passes on.
std::unique_ptr<float[]> FilledSamples(uint32_t count, float value = 0.0f) {
    std::unique_ptr<float[]> samples(new float[count]);
    std::fill(samples.get(), samples.get() + count, value);
    return samples;
}

// Engines at ascending addresses, so that set order is known.
struct Engines {
    zeltest::FakeEngine all[3];
    zeltest::FakeEngine* sorted[3];
    Engines() {
        for (int i = 0; i < 3; ++i) sorted[i] = &all[i];
        // After sorting, sorted[0] is the lowest address, which is the order the lane is expected
        // to hand frames on in.
        std::sort(sorted, sorted + 3);
    }
};

struct LaneFixture {
    EchoReferenceHub hub;
    int starts = 0, stops = 0;
    InputLane* lane;

    // The hub is installed before the lane is built, and the lane is deleted before the hub is
    // cleared. The lane's teardown still reaches the hub: the deregistration test shows the reader
    // leaving the hub with the lane.
    explicit LaneFixture(int failingStarts = 0) {
        SetEchoReferenceHub(&hub);
        lane = new InputLane(7, new ScriptedInput(&starts, &stops, failingStarts));
    }
    ~LaneFixture() {
        delete lane;
        SetEchoReferenceHub(nullptr);
    }
};

TEST(InputLane, FramesAreAssembledFromWholeBlocksOnly) {
    struct Case {
        const char* what;
        std::vector<uint32_t> deliveries;
        // frames is the expected frame count. A frame is three 320-sample blocks (960 samples), so
        // 1280 then 640 is six blocks and two frames. The 321-sample delivery is dropped, and the
        // three good blocks around it still make one frame.
        size_t frames;
    } cases[] = {
        {"one delivery of 960", {960}, 1},
        {"three of 320", {320, 320, 320}, 1},
        {"two of 320", {320, 320}, 0},
        {"bad delivery between good ones", {320, 321, 320, 320}, 1},
        {"1280 then 640", {1280, 640}, 2},
        {"nothing", {0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LaneFixture f;
        zeltest::FakeEngine engine;
        f.lane->Register(&engine);
        for (uint32_t count : c.deliveries) f.lane->ProcessCapturedData(count, FilledSamples(count));
        EXPECT_EQ(engine.frames.size(), c.frames);
        for (const auto& frame : engine.frames) EXPECT_EQ(frame.laneId, 7u);
        // Only the case that contains the 321-sample delivery may log the deletion message, and it
        // must do so at DEBUG on the engine's logger.
        const bool bad = std::find(c.deliveries.begin(), c.deliveries.end(), 321u) != c.deliveries.end();
        EXPECT_EQ(zeltest::LoggedText(*engine.logger, DEBUG).find("Deleting bad mic data, 321, needed 320") !=
                      std::string::npos,
                  bad);
    }
}

// When only one engine is registered, it gets each frame even though it never called StartCapture.
TEST(InputLane, SingleEngineGetsEveryFrameWithoutConditions) {
    LaneFixture f;
    zeltest::FakeEngine engine;
    engine.accepts = false;  // the engine applies its own conditions when it takes the frame
    f.lane->Register(&engine);
    for (int i = 0; i < 4; ++i) f.lane->ProcessCapturedData(960, FilledSamples(960));
    EXPECT_EQ(engine.frames.size(), 4u);
}

// With more than one engine, an engine gets a frame only if it both records and accepts. The
// shared sequence vector records the order in which frames were handed on.
TEST(InputLane, SeveralEnginesGetCopiesInOrderWhenTheyRecordAndAccept) {
    struct Case {
        const char* what;
        bool recording[3];
        bool accepts[3];
        std::vector<int> receivers;
    } cases[] = {
        {"all three", {true, true, true}, {true, true, true}, {0, 1, 2}},
        {"only one records", {false, true, false}, {true, true, true}, {1}},
        {"one paused or testing", {true, true, true}, {true, false, true}, {0, 2}},
        {"none records", {false, false, false}, {true, true, true}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LaneFixture f;
        Engines engines;
        std::vector<zeltest::FakeEngine*> sequence;
        for (int i = 0; i < 3; ++i) {
            f.lane->Register(engines.sorted[i]);
            engines.sorted[i]->accepts = c.accepts[i];
            engines.sorted[i]->sequence = &sequence;
            if (c.recording[i]) {
                ASSERT_EQ(f.lane->StartCapture(engines.sorted[i]), 0);
            }
        }
        f.lane->ProcessCapturedData(960, FilledSamples(960));
        std::vector<const float*> pointers;
        std::vector<int> got;
        for (int i = 0; i < 3; ++i) {
            if (!engines.sorted[i]->frames.empty()) {
                got.push_back(i);
                pointers.push_back(engines.sorted[i]->framePointers[0]);
            }
        }
        EXPECT_EQ(got, c.receivers);
        std::vector<zeltest::FakeEngine*> inOrder;
        for (int i : c.receivers) inOrder.push_back(engines.sorted[i]);
        EXPECT_EQ(sequence, inOrder);  // handed on in ascending order of identity
        std::sort(pointers.begin(), pointers.end());
        // After sorting, any repeated pointer would sit next to its twin, so unique returning
        // end() means no two engines shared one buffer.
        EXPECT_EQ(std::unique(pointers.begin(), pointers.end()), pointers.end());  // separate copies
    }
}

TEST(InputLane, RegistrationMovesTheLoggerAndTheLastEngineDeletesTheLane) {
    EchoReferenceHub hub;
    SetEchoReferenceHub(&hub);
    int starts = 0, stops = 0;
    auto* device = new ScriptedInput(&starts, &stops, 0);
    auto* lane = new InputLane(3, device);
    Engines engines;
    // Registering the highest address first shows that the logger comes from the first
    // registration, not from the lowest address.
    zeltest::FakeEngine* first = engines.sorted[2];  // the highest address registers first
    lane->Register(first);
    lane->Register(engines.sorted[0]);
    lane->Register(engines.sorted[1]);
    EXPECT_EQ(lane->GetLogger(), first->logger);
    EXPECT_EQ(device->GetLogger(), first->logger);
    zeltest::FakeEngine stranger;
    // Deregistering an engine that never registered is not an error: it returns 0 and leaves a
    // debug line on the current logger.
    EXPECT_EQ(lane->Deregister(&stranger), 0);
    EXPECT_NE(zeltest::LoggedText(*first->logger, DEBUG).find("WendEngine 0x"), std::string::npos);
    EXPECT_EQ(lane->Deregister(first), 0);
    EXPECT_EQ(lane->GetLogger(), engines.sorted[0]->logger);  // the lowest remaining engine
    EXPECT_EQ(device->GetLogger(), engines.sorted[0]->logger);
    // Removing an engine that did not lend the logger leaves the logger where it is.
    EXPECT_EQ(lane->Deregister(engines.sorted[1]), 0);
    EXPECT_EQ(lane->GetLogger(), engines.sorted[0]->logger);
    // The lane's logger outlives the engine that lent it.
    std::weak_ptr<Logger> lent = engines.sorted[0]->logger;
    engines.sorted[0]->logger.reset();
    EXPECT_FALSE(lent.expired());
    EchoReferenceHub::ReaderPosition position;
    // While lane 3 exists, the hub holds a reader position for it on output 1.
    hub.RegisterOutput(1);
    EXPECT_TRUE(hub.GetReaderPosition(1, 3, &position));
    // Removing the last engine makes the lane delete itself, so the lane pointer is not used again
    // after this call.
    EXPECT_EQ(lane->Deregister(engines.sorted[0]), InputLane::kLaneDeleted);
    EXPECT_FALSE(hub.GetReaderPosition(1, 3, &position));  // the reader left the hub with the lane
    // The lane's own reference to the logger goes away with the lane.
    EXPECT_TRUE(lent.expired());
    SetEchoReferenceHub(nullptr);
}

TEST(InputLane, FailedStartIsRetriedByTheNextEngine) {
    LaneFixture f(1);
    Engines engines;
    for (auto* engine : engines.sorted) f.lane->Register(engine);
    zeltest::FakeEngine stranger;
    // Engines that never registered are refused by both calls with kNotRegistered.
    EXPECT_EQ(f.lane->StartCapture(&stranger), InputLane::kNotRegistered);
    EXPECT_EQ(f.lane->StopCapture(&stranger), InputLane::kNotRegistered);
    EXPECT_EQ(f.lane->StartCapture(engines.sorted[0]), kDeviceCaptureStartFailed);
    // A failed start still marks the engine as recording, but the device stays stopped, so the
    // next engine's StartCapture tries the device again.
    EXPECT_TRUE(f.lane->IsRecording(engines.sorted[0]));
    EXPECT_FALSE(f.lane->IsDeviceRunning());
    EXPECT_EQ(f.lane->StartCapture(engines.sorted[1]), 0);
    EXPECT_TRUE(f.lane->IsDeviceRunning());
    EXPECT_EQ(f.lane->StartCapture(engines.sorted[2]), 0);
    // One failed start plus one successful start; the third engine found the device already
    // running.
    EXPECT_EQ(f.starts, 2);
    EXPECT_EQ(f.lane->StopCapture(engines.sorted[0]), 0);
    EXPECT_EQ(f.lane->StopCapture(engines.sorted[1]), 0);
    // The device stops only when the last recording engine stops.
    EXPECT_EQ(f.stops, 0);
    EXPECT_EQ(f.lane->StopCapture(engines.sorted[2]), 0);
    EXPECT_EQ(f.stops, 1);
    EXPECT_FALSE(f.lane->IsDeviceRunning());
}

TEST(InputLane, ClippedInputLowersTheMicrophoneAndMarksTheFrame) {
    platform::VirtualCaptureMixer mixer;
    // The virtual mixer replaces the platform's capture mixer for this test, and the previous
    // mixer is restored at the end. The mic is added under the same name as ScriptedInput's
    // device.
    platform::CaptureMixerSystem* previous = platform::SetCaptureMixerSystem(&mixer);
    const uint32_t mic = mixer.AddDevice("Lane mic", 0.505f);
    LaneFixture f;
    zeltest::FakeEngine engine;
    f.lane->Register(&engine);
    // A full-scale square wave clips: the processor asks for a lower volume.
    bool overloaded = false;
    // At most 50 frames are sent; the loop stops at the first frame whose overloadFlag is 1.
    for (int frame = 0; frame < 50 && !overloaded; ++frame) {
        auto samples = FilledSamples(960);
        // (i / 8) % 2 switches between 1 and -1 every 8 samples, so every sample sits at full
        // scale.
        for (int i = 0; i < 960; ++i) samples[size_t(i)] = (i / 8) % 2 ? 1.0f : -1.0f;
        f.lane->ProcessCapturedData(960, std::move(samples));
        overloaded = !engine.frames.empty() && engine.frames.back().overloadFlag == 1;
    }
    EXPECT_TRUE(overloaded);
    EXPECT_LT(mixer.GetVolume(mic), 0.5f);
    // The volume must come down from 0.505 to below 0.5, but not below 0.2.
    EXPECT_GE(mixer.GetVolume(mic), 0.2f);
    platform::SetCaptureMixerSystem(previous);
}

TEST(InputLane, DumpListsEnginesLevelsAndTheDevice) {
    LaneFixture f;
    Engines engines;
    f.lane->Register(engines.sorted[0]);
    f.lane->Register(engines.sorted[1]);
    f.lane->ProcessCapturedData(960, FilledSamples(960, 0.01f));
    MemoryFile file;
    f.lane->Dump(file);
    const std::string text(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    char engineText[64];
    std::snprintf(engineText, sizeof engineText, " 0x%llx 0x%llx\r\n",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(engines.sorted[0])),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(engines.sorted[1])));
    // rfind with position 0 only matches at the start, so this checks that the dump opens with the
    // lane id followed by both engines in ascending address order.
    EXPECT_EQ(text.rfind(std::string("\tInput lane 7: registered with:") + engineText, 0), 0u) << text;
    EXPECT_NE(text.find("\t - Supression: 1\r\n\t - VAD "), std::string::npos) << text;
    EXPECT_NE(text.find(" AGCGain "), std::string::npos);
    EXPECT_NE(text.find("\t - Device 1: Lane mic  (type = CAPTURE) GUID "), std::string::npos) << text;
}

// The device manager serialises every lane call under its lock; engines come and go on one thread while
// blocks flow on another. Each engine receives exactly the frames completed while it was recording.
TEST(InputLane, EnginesComingAndGoingWhileFramesFlowLoseAndRepeatNothing) {
    LaneFixture f;
    std::mutex managerLock;
    zeltest::FakeEngine anchor;  // stays registered, never records: it gets the frames while it is alone
    size_t anchorExpected = 0;
    f.lane->Register(&anchor);
    constexpr int kEngines = 4;
    zeltest::FakeEngine engines[kEngines];
    size_t expected[kEngines] = {};
    bool recording[kEngines] = {};
    std::atomic<bool> done{false};
    // The expected counts are updated under the same lock as the delivery, so they reflect exactly
    // who was recording when that frame completed.
    std::thread capture([&] {
        for (int frame = 0; frame < 400; ++frame) {
            std::lock_guard<std::mutex> hold(managerLock);
            f.lane->ProcessCapturedData(960, FilledSamples(960));
            bool alone = true;
            for (int e = 0; e < kEngines; ++e) {
                expected[e] += recording[e] ? 1 : 0;
                alone = alone && !recording[e];
            }
            // The anchor is never recording, so it gets a frame only while it is the sole
            // registered engine.
            anchorExpected += alone ? 1 : 0;
        }
        done = true;
    });
    std::mt19937 random(7);
    while (!done) {
        std::lock_guard<std::mutex> hold(managerLock);
        const int e = int(random() % kEngines);
        // Stop is always paired with deregister, and register with start, so the registered set is
        // always the anchor plus the recording engines.
        if (recording[e]) {
            f.lane->StopCapture(&engines[e]);
            f.lane->Deregister(&engines[e]);
        } else {
            f.lane->Register(&engines[e]);
            f.lane->StartCapture(&engines[e]);
        }
        recording[e] = !recording[e];
    }
    capture.join();
    for (int e = 0; e < kEngines; ++e) EXPECT_EQ(engines[e].FrameCount(), expected[e]) << e;
    EXPECT_EQ(anchor.FrameCount(), anchorExpected);
}

}  // namespace
