/*
 * Tests the NULL fake devices: the input delivers silent 320-sample blocks paced by the stepped
 * clock once started, the output takes frames and discards them, refuses clips, and both answer
 * kDeviceRemoved once their GUID leaves the fake registry. It also checks that template and clone
 * carry name and GUID into status text, and that CopyFrom given a different device kind only logs
 * a critical error, leaving the default definition.
 */
#include "audio/fake/file_input_device.h"
#include "audio/fake/null_input_device.h"
#include "audio/fake/null_output_device.h"
#include "audio/lanes/output_lane_link.h"
#include "foundation/memory_file.h"
#include "tests/audio/device_fakes.h"

#include <gtest/gtest.h>

namespace {

using DevicePtr = std::unique_ptr<InputDevice, void (*)(InputDevice*)>;
DevicePtr Own(InputDevice* device) {
    return DevicePtr(device, [](InputDevice* d) { d->Destroy(); });
}

// Members start in declaration order: definition before the template built from it, and the
// template before the clone taken from it.
struct NullInputFixture {
    zeltest::FakeRegistry registry;
    zeltest::SteppedClock clock;
    FakeDeviceDef definition{MakeFakeDeviceGuid("INUL", "Quiet"), "Quiet"};
    NULLInputDevice templ{4, definition};
    DevicePtr device = Own(templ.Clone());
    zeltest::RecordingLane lane;

    NullInputFixture() { registry.Add(definition.guid); }
};

// 101 ticks of 10 ms cover 1010 ms, enough for 50 blocks of 20 ms each.
TEST(NULLInputDevice, DeliversFiftySilentBlocksASecondOnTenMillisecondTicks) {
    NullInputFixture f;
    ASSERT_EQ(f.device->Init(&f.lane, 0), 0);
    EXPECT_EQ(f.device->GetLogger(), f.lane.logger);
    // Before StartRec a tick succeeds and delivers nothing.
    ASSERT_EQ(f.device->RecTick(), 0);  // not started: nothing
    ASSERT_EQ(f.device->StartRec(), 0);
    for (int tick = 0; tick < 101; ++tick) {
        f.clock.clock.AdvanceMs(10);
        ASSERT_EQ(f.device->RecTick(), 0);
    }
    EXPECT_EQ(f.lane.deliveries.size(), 50u);
    for (uint32_t count : f.lane.deliveries) ASSERT_EQ(count, 320u);
    for (float v : f.lane.samplesSeen) ASSERT_EQ(v, 0.0f);
    // After StopRec, 100 more ms of clock must deliver no block.
    f.device->StopRec();
    f.clock.clock.AdvanceMs(100);
    f.device->RecTick();
    EXPECT_EQ(f.lane.deliveries.size(), 50u);
}

// Once removed, RecTick, StartRec and Init each refuse and each log a debug line naming the
// device.
TEST(NULLInputDevice, RemovedDefinitionAnswers25) {
    NullInputFixture f;
    ASSERT_EQ(f.device->Init(&f.lane, 0), 0);
    ASSERT_EQ(f.device->StartRec(), 0);
    f.registry.Remove(f.definition.guid);
    f.clock.clock.AdvanceMs(100);
    EXPECT_EQ(f.device->RecTick(), kDeviceRemoved);
    EXPECT_TRUE(f.lane.deliveries.empty());
    EXPECT_EQ(f.device->StartRec(), kDeviceRemoved);
    EXPECT_EQ(f.device->Init(&f.lane, 0), kDeviceRemoved);
    const std::string debug = f.registry.Logged(DEBUG);
    for (const char* op : {"RecTick", "StartRec", "Init"}) {
        EXPECT_NE(debug.find(std::string(op) + " : Returning error as device was removed from the system. Name: Quiet"),
                  std::string::npos);
    }
}

TEST(NULLInputDevice, TemplateAndCloneCarryTheDefinition) {
    NullInputFixture f;
    EXPECT_NE(f.registry.Logged(DEBUG).find("New NULL input device template created using name: Quiet"),
              std::string::npos);
    EXPECT_EQ(f.device->GetName(), "Quiet");
    EXPECT_EQ(f.device->GetGuid(), f.definition.guid);
    MemoryFile file;
    f.device->PrintStatus(file);
    const std::string status(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    // The status line must start with this prefix; the length check fixes the text after it at 42
    // characters.
    EXPECT_EQ(status.rfind("Device 4: Quiet  (type = CAPTURE FAKE) GUID INUL", 0), 0u) << status;
    EXPECT_EQ(status.size(), std::string("Device 4: Quiet  (type = CAPTURE FAKE) GUID INUL").size() + 40 + 2);
}

TEST(NULLInputDevice, CopyFromAnotherKindIsAnInternalError) {
    zeltest::FakeRegistry registry;
    FileInputDeviceDef fileDef;
    fileDef.guid = MakeFakeDeviceGuid("IFIL", "F");
    fileDef.name = "F";
    fileDef.path = "/nonexistent.au";
    FileInputDevice fileDevice(9, fileDef);
    NULLInputDevice device;
    device.CopyFrom(fileDevice);
    // Mismatched kinds are reported with both type numbers, and the copy is not made.
    EXPECT_NE(registry.Logged(CRITICAL).find("Internal error: Instance: 1229343052 not expected type: 1229870412"),
              std::string::npos);
    // The definition stays "UNNAMED", so the removal message names it.
    zeltest::RecordingLane lane;
    EXPECT_EQ(device.Init(&lane, 0), kDeviceRemoved);
    EXPECT_NE(registry.Logged(DEBUG).find("Name: UNNAMED"), std::string::npos);
}

// The template counts as live; a clone is live only after Init.
TEST(NULLOutputDevice, DiscardsFramesPlaysNoClipsAndAnswers25OnceRemoved) {
    zeltest::FakeRegistry registry;
    zeltest::FakeEngine engine;
    FakeDeviceDef definition{MakeFakeDeviceGuid("ONUL", "Sink"), "Sink"};
    registry.Add(definition.guid);
    NULLOutputDevice templ(2, definition);
    EXPECT_TRUE(templ.IsLive());
    EXPECT_EQ(templ.GetType(), 0x92u);
    std::unique_ptr<OutputDevice, void (*)(OutputDevice*)> device(templ.Clone(), [](OutputDevice* d) { d->Destroy(); });
    EXPECT_FALSE(device->IsLive());
    OutputLaneLink lane{&engine, 1, 2};
    ASSERT_EQ(device->Init(&lane, 3, 2), 0);
    EXPECT_TRUE(device->IsLive());
    EXPECT_EQ(device->GetSampleRate(), 16000u);
    // StartPlay returns false, but frames, ticks and buffer resets all succeed.
    EXPECT_FALSE(device->StartPlay());
    std::vector<float> frame(1920, 0.5f);
    EXPECT_TRUE(device->PlayOutput(frame.data(), 1920));
    EXPECT_EQ(device->PlayTick(), 0);
    EXPECT_EQ(device->reset_buffers(), 0);

    uint32_t id = 777;
    bool called = false;
    std::vector<int16_t> clip(100);
    // PlayWav returns 0 yet leaves the id untouched, and the callback never runs, even after
    // deferred work; the refusal shows only in the critical log.
    EXPECT_EQ(device->PlayWav(clip.data(), 200, 0, 16000, 1, 0, 1.0f, &id,
                              [](uint32_t, void* flag) { *static_cast<bool*>(flag) = true; }, &called),
              0);
    EXPECT_EQ(id, 777u);
    device->WavTick();
    engine.RunDeferred();
    EXPECT_FALSE(called);
    EXPECT_NE(registry.Logged(CRITICAL).find("CreateWavBuffer : Wave buffer not supported. Name: Sink"),
              std::string::npos);

    // Removing the GUID makes the next PlayTick answer kDeviceRemoved.
    registry.Remove(definition.guid);
    EXPECT_EQ(device->PlayTick(), kDeviceRemoved);
}

}  // namespace
