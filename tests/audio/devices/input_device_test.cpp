/*
 * Tests the input-device base class through a subclass whose capture hooks do nothing, so only
 * base behaviour is exercised. It covers the status line, what Clone copies, and where per-id
 * state is kept. That state is held in an installed DeviceStateMaps keyed by device id, not in the
 * device. The maps must be installed with SetDeviceStateMaps before any state call and cleared
 * before they go out of scope. The last test checks that the maps stay consistent when one thread
 * writes while another reads.
 */
#include "audio/devices/device_state_maps.h"
#include "audio/devices/input_device.h"
#include "foundation/memory_file.h"
#include "tests/audio/device_fakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

class PlainInput : public InputDevice {
public:
    using InputDevice::InputDevice;
    // Builds an empty PlainInput and lets the base CopyFrom fill in the copied fields. The caller
    // releases the result through Destroy, as the test's deleter does.
    InputDevice* Clone() override {
        auto* copy = new PlainInput();
        copy->CopyFrom(*this);
        return copy;
    }
    int32_t RecTick() override { return 0; }
    int32_t StartRec() override { return 0; }
    void StopRec() override {}
    void RaiseMinimumVolume(float) override {}
    // The first four bytes come from the tag and each later byte is i * 11, so byte 4 is 44 and
    // byte 5 is 55. Every byte is therefore fixed, and the expected status text can be written out
    // in full.
    void SetGuid(const char* tag) {
        std::memcpy(guid_.bytes.data(), tag, 4);
        for (size_t i = 4; i < guid_.bytes.size(); ++i) guid_.bytes[i] = uint8_t(i * 11);
    }
};

// GetSize bounds the copy, so the printed text needs no terminator, and any NUL bytes written into
// the file are kept.
std::string Status(InputDevice& device) {
    MemoryFile file;
    device.PrintStatus(file);
    return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
}

// Type 0 prints UNKNOWN, and 0x19 differs from 0x11 only by bit 0x8, which adds FILE after FAKE.
// Each type word is printed with a leading space.
TEST(InputDevice, StatusLineNamesTypeWordsInTableOrder) {
    struct Case {
        uint32_t type;
        const char* words;
    } cases[] = {
        {0, " UNKNOWN"},
        {0x11, " CAPTURE FAKE"},
        {0x19, " CAPTURE FAKE FILE"},
        {0x1 | 0x4 | 0x800, " CAPTURE 7.1 SPEAKERS AUTO_DEFAULT"},
    };
    for (const Case& c : cases) {
        PlainInput device(7, "Mic", c.type);
        device.SetGuid("INUL");
        const std::string expected = std::string("Device 7: Mic  (type =") + c.words +
                                     ") GUID INUL2C37424D58636E79848F9AA5B0BBC6D1DCE7F2FD\r\n";
        EXPECT_EQ(Status(device), expected);
    }
}

TEST(InputDevice, CloneCopiesIdentityAndSubDeviceStateLivesInTheManagerMaps) {
    DeviceStateMaps maps;
    SetDeviceStateMaps(&maps);
    PlainInput templ(3, "Mic", 0x1);
    templ.SetGuid("dxid");
    // The deleter calls Destroy, so the clone is released even when a failed assertion ends the
    // test early.
    std::unique_ptr<InputDevice, void (*)(InputDevice*)> clone(templ.Clone(), [](InputDevice* d) { d->Destroy(); });
    EXPECT_EQ(clone->GetId(), 3u);
    EXPECT_EQ(clone->GetName(), "Mic");
    EXPECT_EQ(clone->GetGuid(), templ.GetGuid());
    EXPECT_EQ(clone->ReservedValue(), 0u);
    EXPECT_EQ(clone->ReservedText(0), "");

    // Reading state creates the entry for id 3. Template and clone share that entry through the
    // maps, so a value set through the clone is seen by the template, and the output map is never
    // touched.
    EXPECT_FALSE(maps.HasInputState(3));
    EXPECT_EQ(clone->GetState(), 0u);
    EXPECT_TRUE(maps.HasInputState(3));
    clone->SetState(2);
    EXPECT_EQ(templ.GetState(), 2u);
    EXPECT_FALSE(maps.HasOutputState(3));

    zeltest::RecordingLane lane;
    EXPECT_EQ(clone->Init(&lane, 0), 0);
    EXPECT_EQ(clone->GetLogger(), lane.logger);
    // Clears the global pointer before the stack-owned maps are destroyed, so later tests cannot
    // reach them.
    SetDeviceStateMaps(nullptr);
}

// The writer sets ids 0 to 1999 to id + 1 while the reader inserts keys 3000 to 4999, so both
// threads grow the map at once. Afterwards every written value must be intact, and an id that was
// only read still reads 0.
TEST(DeviceStateMaps, ConcurrentReadsAndWritesOfManyIdsStayConsistent) {
    DeviceStateMaps maps;
    std::thread writer([&] {
        for (uint32_t id = 0; id < 2000; ++id) maps.SetInputState(id, id + 1);
    });
    std::thread reader([&] {
        for (uint32_t id = 0; id < 2000; ++id) maps.GetInputState(3000 + id);  // adds new keys
    });
    writer.join();
    reader.join();
    for (uint32_t id = 0; id < 2000; ++id) ASSERT_EQ(maps.GetInputState(id), id + 1);
    EXPECT_EQ(maps.GetInputState(4999), 0u);
}

}  // namespace
