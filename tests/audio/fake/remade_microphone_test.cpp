// A fake microphone destroyed and made again while a lane's thread ticks it: the time it was gone is neither owed
// (a burst of blocks when it is back) nor taken for a clock jump (ticks refused for a second), and a file goes on
// from where it stopped.

#include "audio/fake/file_input_device.h"
#include "audio/fake/null_input_device.h"
#include "foundation/log_level.h"
#include "tests/audio/device_fakes.h"
#include "tests/audio/fake/au_file_fixtures.h"
#include "tests/support/external_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using MicrophonePtr = std::unique_ptr<InputDevice, void (*)(InputDevice*)>;

struct TickRecord {
    uint32_t ms;
    int32_t result;
    size_t delivered;  // blocks handed over up to and including this tick
};

// Ticks the device every 10 ms of the test clock on its own thread, as a capture lane does, while the test's
// thread destroys the definition and makes it again after goneMs of that clock.
std::vector<TickRecord> TickThroughAGap(zeltest::FakeRegistry& registry, zeltest::SteppedClock& clock,
                                        const DeviceGUID& guid, InputDevice& device, zeltest::RecordingLane& lane,
                                        uint32_t goneMs) {
    constexpr uint32_t kTickMs = 10;
    constexpr uint32_t kPlayMs = 400;  // before the destroy and after the remake
    std::atomic<bool> back{false};
    std::atomic<bool> timedOut{false};
    std::vector<TickRecord> ticks;
    std::thread lane_thread([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        uint32_t backAt = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            clock.clock.AdvanceMs(kTickMs);
            const int32_t result = device.RecTick();
            ticks.push_back({clock.clock.TickMs(), result, lane.deliveries.size()});
            if (back.load() && result == kDeviceOk && backAt == 0) backAt = clock.clock.TickMs();
            if (backAt != 0 && clock.clock.TickMs() - backAt >= kPlayMs) return;
            // Leaves the test's thread its turns without tying the two together.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        timedOut = true;
    });
    const uint32_t startMs = clock.clock.TickMs();
    const auto waitUntil = [&](uint32_t ms) {
        while (clock.clock.TickMs() - startMs < ms && !timedOut.load()) std::this_thread::yield();
    };
    waitUntil(kPlayMs);
    registry.Remove(guid);
    const uint32_t removedAt = clock.clock.TickMs() - startMs;
    waitUntil(removedAt + goneMs);
    registry.Add(guid);
    back = true;
    lane_thread.join();
    EXPECT_FALSE(timedOut.load()) << "the lane's thread never saw the device back for long enough";
    return ticks;
}

// Checks the ticks around the gap.
void ExpectPromptAndEvenAfterTheGap(const std::vector<TickRecord>& ticks, uint32_t goneMs) {
    size_t gone = 0;
    while (gone < ticks.size() && ticks[gone].result != kDeviceRemoved) ++gone;
    size_t back = gone;
    while (back < ticks.size() && ticks[back].result == kDeviceRemoved) ++back;
    if (gone == 0 || back >= ticks.size()) {
        ADD_FAILURE() << "no gap seen in " << ticks.size() << " ticks";
        return;
    }
    EXPECT_TRUE(std::all_of(ticks.begin(), ticks.end(),
                            [](const TickRecord& t) { return t.result == kDeviceOk || t.result == kDeviceRemoved; }));
    EXPECT_GE(ticks[back].ms - ticks[gone].ms + 10, goneMs);  // a tick may fall between a change and its reading
    EXPECT_GT(ticks[gone - 1].delivered, 10u) << "the device played before it was destroyed";
    EXPECT_EQ(ticks[back - 1].delivered, ticks[gone - 1].delivered) << "nothing is handed over while gone";

    // Back, it keeps the pace of a device just started: a 20 ms block for every 20 ms of the clock, the first
    // within three ticks, never more than one block ahead or behind.
    const TickRecord& before = ticks[back - 1];
    for (size_t i = back; i < ticks.size(); ++i) {
        const uint32_t elapsed = ticks[i].ms - ticks[back].ms;
        const size_t handed = ticks[i].delivered - before.delivered;
        const bool burst = handed > elapsed / 20 + 1;
        const bool late = handed + 1 < elapsed / 20 || (elapsed >= 30 && handed == 0);
        if (burst || late) {
            ADD_FAILURE() << handed << " blocks " << elapsed << " ms after the remake";
            return;
        }
    }
}

class RemadeMicrophone : public testing::TestWithParam<uint32_t> {
protected:
    zeltest::FakeRegistry registry;
    zeltest::SteppedClock clock;
    zeltest::RecordingLane lane;

    // The time it was gone is no clock jump: no reading was refused and nothing was skipped.
    void ExpectNoClockJumpLogged() {
        const std::string logged = registry.Logged(ERROR) + registry.Logged(WARNING);
        EXPECT_EQ(logged.find("TIME SKEW"), std::string::npos) << logged;
        EXPECT_EQ(logged.find("Clock jumped ahead"), std::string::npos) << logged;
    }
};

TEST_P(RemadeMicrophone, FileGoesOnFromWhereItStoppedAtOnce) {
    zeltest::TempDir dir;
    FileInputDeviceDef definition;
    definition.path = dir.file("speech.au");
    definition.name = "Bot mic";
    definition.guid = MakeFakeDeviceGuid("IFIL", definition.name);
    const size_t fileSamples = 16000 * 30;
    zeltest::WriteBytes(definition.path, zeltest::AuBytes(24, 6, 16000, 1, zeltest::Counting(fileSamples)));
    registry.Add(definition.guid);
    FileInputDevice templ(6, definition);
    MicrophonePtr device(templ.Clone(), [](InputDevice* d) { d->Destroy(); });
    ASSERT_EQ(device->Init(&lane, 0), kDeviceOk);
    ASSERT_EQ(device->StartRec(), kDeviceOk);

    const auto ticks = TickThroughAGap(registry, clock, definition.guid, *device, lane, GetParam());
    ExpectPromptAndEvenAfterTheGap(ticks, GetParam());
    ExpectNoClockJumpLogged();
    // Every sample of the file in order, across the gap (and across a replay, should the clock run that far).
    for (size_t i = 0; i < lane.samplesSeen.size(); ++i) {
        ASSERT_EQ(lane.samplesSeen[i], float(i % fileSamples + 1)) << "sample " << i;
    }
}

TEST_P(RemadeMicrophone, NullDeviceDeliversAtOnceAndEvenly) {
    const FakeDeviceDef definition{MakeFakeDeviceGuid("INUL", "Quiet"), "Quiet"};
    registry.Add(definition.guid);
    NULLInputDevice templ(4, definition);
    MicrophonePtr device(templ.Clone(), [](InputDevice* d) { d->Destroy(); });
    ASSERT_EQ(device->Init(&lane, 0), kDeviceOk);
    ASSERT_EQ(device->StartRec(), kDeviceOk);

    ExpectPromptAndEvenAfterTheGap(TickThroughAGap(registry, clock, definition.guid, *device, lane, GetParam()),
                                   GetParam());
    ExpectNoClockJumpLogged();
}

// Under a second (once owed in a burst), between one and the five-second skew limit, and beyond it (once
// refused as a clock jump for a hundred ticks).
INSTANTIATE_TEST_SUITE_P(GoneFor, RemadeMicrophone, testing::Values(500u, 3000u, 6000u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return std::to_string(info.param) + "ms";
                         });

}  // namespace
