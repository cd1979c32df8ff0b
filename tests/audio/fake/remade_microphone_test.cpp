// A fake microphone destroyed and made again while a lane's thread ticks it: the time it was gone is neither owed
// (a burst of blocks when it is back) nor taken for a clock jump (ticks refused for a second), and a file goes on
// from where it stopped.

#include "audio/fake/file_input_device.h"
#include "audio/fake/null_input_device.h"
#include "foundation/log_level.h"
#include "tests/audio/device_fakes.h"
#include "tests/audio/fake/au_file_fixtures.h"
#include "tests/audio/fake/definition_gap.h"
#include "tests/support/external_tool.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using MicrophonePtr = std::unique_ptr<InputDevice, void (*)(InputDevice*)>;

struct TickRecord {
    uint32_t ms;
    int32_t result;
    size_t delivered;  // blocks handed over up to and including this tick
};

// Ticks the device as a capture lane does while the definition goes for goneMs and comes back.
std::vector<TickRecord> TickThroughAGap(zeltest::FakeRegistry& registry, zeltest::SteppedClock& clock,
                                        const DeviceGUID& guid, InputDevice& device, zeltest::RecordingLane& lane,
                                        uint32_t goneMs) {
    return zeltest::TickThroughAGap<TickRecord>(registry, clock, guid, goneMs, [&] {
        const int32_t result = device.RecTick();
        return TickRecord{clock.clock.TickMs(), result, lane.deliveries.size()};
    });
}

// Checks the ticks around the gap.
void ExpectPromptAndEvenAfterTheGap(const std::vector<TickRecord>& ticks, uint32_t goneMs) {
    const zeltest::DefinitionGap gap = zeltest::FindGap(ticks);
    if (!gap.found) {
        ADD_FAILURE() << "no gap seen in " << ticks.size() << " ticks";
        return;
    }
    const size_t gone = gap.gone;
    const size_t back = gap.back;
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
