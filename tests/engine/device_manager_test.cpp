// The device manager's lists: what the sound layer and the fake-device registry find is merged so that a
// device keeps its index for the life of the process, defaults are chosen and kept, the device list the game
// reads is sized and filled, game threads may list devices while a refresh replaces them and the capture
// tick runs, and the record of a device in use is whole while a refresh renames it.

#include "engine/device_manager.h"

#include "audio/devices/device_state_maps.h"
#include "audio/lanes/echo_reference_hub.h"
#include "audio/lanes/engine_link.h"
#include "foundation/memory_file.h"
#include "platform/virtual_sound_card.h"
#include "tests/support/start_line.h"
#include "tests/support/watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>

using namespace WendClientPrivate;

namespace {

class DeviceManagerTest : public ::testing::Test {
protected:
    DeviceManagerTest() : previous(platform::SetSoundSystem(&card)), previousFakes(GetFakeDeviceManager()) {
        SetFakeDeviceManager(&fakes);
    }
    ~DeviceManagerTest() override {
        SetFakeDeviceManager(previousFakes);
        platform::SetSoundSystem(previous);
    }

    std::vector<uint32_t> InputIndices() {
        std::vector<uint32_t> indices;
        for (auto& device : manager.GetInputDevices()) indices.push_back(device->GetId());
        return indices;
    }
    std::string InputName(uint32_t index) {
        auto device = manager.GetInputDevice(index);
        return device ? device->GetName() : "<none>";
    }

    platform::VirtualSoundCard card;
    platform::SoundSystem* previous;
    FakeDeviceManager* previousFakes;
    FakeDeviceManagerImpl fakes;
    DeviceManagerImpl manager{&fakes, nullptr};
};

std::string Hex(const platform::SoundDeviceId& id) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t byte : id) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// Takes captured frames on the capture thread.
class CountingEngine : public AudioEngineLink {
public:
    void QueueCapturedAudio(uint32_t, std::unique_ptr<float[]>, uint8_t, uint8_t, float) override { ++frames; }
    bool AcceptsCaptureFrom(uint32_t) override { return true; }
    std::shared_ptr<Logger> GetLogger() override { return nullptr; }
    int32_t GetJitterDepth() const override { return 2; }
    void AddZerosToFilters(uint32_t) override {}
    void DeferCallback(std::unique_ptr<DeferredCallback>) override {}
    std::atomic<int> frames{0};
};

// A machine with one microphone and one speaker that keep their index while their name, and so their
// identifier, changes with every refresh: the refresh rewrites the listed objects in place (CopyFrom).
class RenamingManager : public DeviceManager {
public:
    static constexpr const char* kNames[2] = {"Before", "After"};

    RenamingManager()
        : DeviceManager(nullptr, nullptr), micIndex(uint32_t(NextDeviceId())), speakerIndex(uint32_t(NextDeviceId())) {}

    const uint32_t micIndex;
    const uint32_t speakerIndex;

protected:
    // Both run under the manager's lock, capture first.
    InputDeviceMap EnumerateCaptureDevices() override {
        ++refreshes_;
        return {{micIndex, ShareDevice(NULLInputDeviceDef(kNames[refreshes_ % 2]).CreateDevice(int(micIndex)))}};
    }
    OutputDeviceMap EnumeratePlaybackDevices() override {
        return {{speakerIndex,
                 ShareDevice(NULLOutputDeviceDef(kNames[refreshes_ % 2]).CreateDevice(int(speakerIndex)))}};
    }

private:
    unsigned refreshes_ = 0;
};

// A record of a renamed device: whole, under one of its names, with the identifier and type of that name.
template <class Def>
void ExpectRenamedRecord(const DeviceInfo& info, uint32_t type) {
    ASSERT_NE(std::memchr(info.name, 0, sizeof info.name), nullptr) << "the name runs off its field";
    const std::string name = info.name;
    ASSERT_TRUE(name == RenamingManager::kNames[0] || name == RenamingManager::kNames[1]) << name;
    EXPECT_EQ(info.guid, Def(name).guid) << name;
    EXPECT_EQ(info.type, type);
}

}  // namespace

TEST_F(DeviceManagerTest, EnumerationNamesTypesAndIdentifiesTheMachinesDevices) {
    const auto mic = card.AddCaptureDevice("Mic");
    const auto headset = card.AddPlaybackDevice("Headset", 2, platform::SpeakerLayout::kHeadphones);
    card.AddPlaybackDevice("Stereo", 2, platform::SpeakerLayout::kStereo);
    card.AddPlaybackDevice("Surround", 6, platform::SpeakerLayout::kFivePointOne);
    card.AddPlaybackDevice("Cinema", 8, platform::SpeakerLayout::kSevenPointOne);
    card.AddPlaybackDevice("Odd", 2, platform::SpeakerLayout::kUnknown);
    ASSERT_EQ(manager.Refresh(), 0);

    auto input = manager.GetInputDevice(manager.GetDefaultInputDevice());
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->GetName(), "Mic");
    EXPECT_EQ(DeviceGUIDToString(input->GetGuid()), "dxid" + Hex(mic) + "00000000");
    EXPECT_EQ(manager.GetInputDevice(input->GetGuid()), input);

    struct Expected {
        const char* name;
        uint32_t type;
    } expected[] = {
        {"Headset", 0x102}, {"Stereo", 0x202}, {"Surround", 0x402}, {"Cinema", 0x802}, {"Odd", 0x82},
    };
    auto outputs = manager.GetOutputDevices();
    ASSERT_EQ(outputs.size(), std::size(expected));
    for (size_t i = 0; i < outputs.size(); ++i) {
        EXPECT_EQ(outputs[i]->GetName(), expected[i].name);
        EXPECT_EQ(outputs[i]->GetType(), expected[i].type) << expected[i].name;
        EXPECT_EQ(outputs[i]->managerFlags[kSystemDefaultFlag], i == 0) << "the layer lists its default first";
    }
    EXPECT_EQ(DeviceGUIDToString(outputs[0]->GetGuid()), "dxod" + Hex(headset) + "00000000");
    EXPECT_EQ(manager.GetDefaultOutputDevice(), outputs[0]->GetId());

    // Indices are shared by both kinds and handed out once.
    std::set<uint32_t> indices;
    for (auto& device : outputs) indices.insert(device->GetId());
    indices.insert(input->GetId());
    EXPECT_EQ(indices.size(), 6u);
    EXPECT_EQ(*indices.begin(), 1u);
    EXPECT_EQ(*indices.rbegin(), 6u);

    // A second refresh hands back the same objects.
    ASSERT_EQ(manager.Refresh(), 0);
    EXPECT_EQ(manager.GetOutputDevices(), outputs);
    EXPECT_EQ(manager.GetInputDevice(input->GetId()), input);
    EXPECT_EQ(manager.GetInputDevice(99u), nullptr);
    EXPECT_EQ(manager.GetOutputDevice(DeviceGUID{}), nullptr);
}

TEST_F(DeviceManagerTest, DevicesKeepTheirIndexAcrossAbsenceAndTheChosenDefaultStays) {
    const auto a = card.AddCaptureDevice("A");
    card.AddCaptureDevice("B");
    manager.Refresh();
    ASSERT_EQ(InputIndices(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(manager.GetDefaultInputDevice(), 1u);
    auto heldA = manager.GetInputDevice(1u);

    card.RemoveDevice(a);  // B is now the layer's default
    manager.Refresh();
    EXPECT_EQ(InputIndices(), (std::vector<uint32_t>{2}));
    EXPECT_EQ(manager.GetDefaultInputDevice(), 2u);
    EXPECT_EQ(heldA->GetName(), "A") << "a holder's device outlives its removal from the list";
    EXPECT_EQ(heldA->managerFlags[kChosenDefaultFlag], 0);

    card.AddCaptureDevice("A");  // back, same identifier, no longer the layer's default
    manager.Refresh();
    EXPECT_EQ(InputIndices(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(InputName(1), "A");
    EXPECT_EQ(manager.GetInputDevice(1u), heldA) << "the object others hold keeps its place";
    EXPECT_EQ(manager.GetDefaultInputDevice(), 2u) << "the chosen default stays chosen";

    // A brand new device gets a fresh index, never one given out before.
    card.AddCaptureDevice("C");
    manager.Refresh();
    auto indices = InputIndices();
    ASSERT_EQ(indices.size(), 3u);
    EXPECT_GT(indices.back(), 3u);
    EXPECT_EQ(InputName(indices.back()), "C");

    // With every device gone, the default index stays as it was.
    for (const char* name : {"A", "B", "C"}) card.RemoveDevice(card.AddCaptureDevice(name));
    manager.Refresh();
    EXPECT_TRUE(InputIndices().empty());
    EXPECT_EQ(manager.GetDefaultInputDevice(), 2u);
}

TEST_F(DeviceManagerTest, FakeDevicesAreListedBesideTheMachinesAndTheLowestIndexDefaultsWithoutASystemDefault) {
    DeviceGUID quiet{}, sink{};
    ASSERT_EQ(fakes.AddNullDevice(&quiet, "Quiet", true), ICE_NO_ERROR);
    ASSERT_EQ(fakes.AddNullDevice(nullptr, "Other", true), ICE_NO_ERROR);
    ASSERT_EQ(fakes.AddNullDevice(&sink, "Sink", false), ICE_NO_ERROR);
    manager.Refresh();
    auto inputs = manager.GetInputDevices();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(manager.GetDefaultInputDevice(), inputs.front()->GetId());
    EXPECT_EQ(inputs.front()->managerFlags[kChosenDefaultFlag], 1);
    EXPECT_EQ(inputs.back()->managerFlags[kChosenDefaultFlag], 0);
    auto quietDevice = manager.GetInputDevice(quiet);
    ASSERT_NE(quietDevice, nullptr);
    const uint32_t quietIndex = quietDevice->GetId();

    // A removed definition drops its device at the next refresh; registered again, it is the same device.
    ASSERT_EQ(fakes.RemoveDevice(quiet), ICE_NO_ERROR);
    manager.Refresh();
    EXPECT_EQ(manager.GetInputDevice(quiet), nullptr);
    ASSERT_EQ(fakes.AddNullDevice(nullptr, "Quiet", true), ICE_NO_ERROR);
    manager.Refresh();
    EXPECT_EQ(manager.GetInputDevice(quiet), quietDevice);
    EXPECT_EQ(quietDevice->GetId(), quietIndex);

    // The fake sink became the output default for want of a system default, and stays chosen when a machine
    // device that is the layer's default appears.
    const uint32_t sinkIndex = manager.GetOutputDevice(sink)->GetId();
    EXPECT_EQ(manager.GetDefaultOutputDevice(), sinkIndex);
    card.AddPlaybackDevice("Speakers");
    manager.Refresh();
    EXPECT_EQ(manager.GetDefaultOutputDevice(), sinkIndex);
    auto outputs = manager.GetOutputDevices();
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs.back()->GetName(), "Speakers");
    EXPECT_EQ(outputs.back()->managerFlags[kSystemDefaultFlag], 1);
    EXPECT_EQ(outputs.back()->managerFlags[kChosenDefaultFlag], 0);
}

TEST_F(DeviceManagerTest, TheDeviceListIsSizedFirstAndFilledInputsFirst) {
    card.AddCaptureDevice("Mic");
    card.AddPlaybackDevice("Speakers");
    ASSERT_EQ(fakes.AddNullDevice(nullptr, "Quiet", true), ICE_NO_ERROR);
    ASSERT_EQ(fakes.AddNullDevice(nullptr, "Hidden", true), ICE_NO_ERROR);
    manager.Refresh();
    for (auto& device : manager.GetInputDevices())
        if (device->GetName() == "Hidden") device->listed = 0;

    unsigned count = 0;
    EXPECT_EQ(ICEClient_GetDeviceList(manager, nullptr, &count), ICE_DATA_TOO_BIG);
    EXPECT_EQ(count, 3u);

    std::vector<DeviceInfo> records(3);
    for (auto& record : records) record.sub_device = 0x5A5A5A5Au;
    count = 2;
    EXPECT_EQ(ICEClient_GetDeviceList(manager, records.data(), &count), ICE_DATA_TOO_BIG);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(records[0].sub_device, 0x5A5A5A5Au) << "nothing is written when the array is short";

    EXPECT_EQ(ICEClient_GetDeviceList(manager, records.data(), &count), ICE_NO_ERROR);
    ASSERT_EQ(count, 3u);
    EXPECT_STREQ(records[0].name, "Mic");
    EXPECT_EQ(records[0].system_default, 1u);
    EXPECT_EQ(records[0].type, uint32_t(kDeviceTypeCapture));
    EXPECT_STREQ(records[1].name, "Quiet");
    EXPECT_EQ(records[1].system_default, 0u);
    EXPECT_EQ(records[1].type, uint32_t(kDeviceTypeCapture | kDeviceTypeFake));
    EXPECT_EQ(DeviceGUIDToString(records[1].guid).substr(0, 4), "INUL");
    EXPECT_STREQ(records[2].name, "Speakers");
    EXPECT_EQ(DeviceGUIDToString(records[2].guid).substr(0, 4), "dxod");
    for (const auto& record : records) EXPECT_EQ(record.sub_device, 0u);
    EXPECT_EQ(ICEClient_GetDeviceList(manager, records.data(), nullptr), ICE_NULL_PARAMETER);
}

TEST_F(DeviceManagerTest, TheDumpListsEveryListedDeviceWithItsStatusLine) {
    card.AddCaptureDevice("Mic");
    card.AddPlaybackDevice("Speakers");
    ASSERT_EQ(fakes.AddNullDevice(nullptr, "Hidden", true), ICE_NO_ERROR);
    manager.Refresh();
    for (auto& device : manager.GetInputDevices())
        if (device->GetName() == "Hidden") device->listed = 0;
    MemoryFile file;
    manager.DumpDevices(&file);
    manager.DumpDevices(nullptr);
    const std::string text(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    const std::string mic = DeviceGUIDToString(manager.GetInputDevice(1u)->GetGuid());
    EXPECT_EQ(text.find("\r\nInput devices:\r\n\tDevice 1: Mic  (type = CAPTURE) GUID " + mic + "\r\n"), 0u);
    EXPECT_NE(text.find("\r\nOutput devices:\r\n\tDevice 2: Speakers"), std::string::npos);
    EXPECT_EQ(text.find("Hidden"), std::string::npos);
}

TEST_F(DeviceManagerTest, GameThreadsListDevicesWhileRefreshesReplaceThemAndTheCaptureTickRuns) {
    for (int i = 0; i < 4; ++i) card.AddCaptureDevice("Mic " + std::to_string(i));
    card.AddPlaybackDevice("Speakers");
    manager.Refresh();
    // A lane records from the default microphone, its capture tick running on a thread of its own
    // while game threads read the lists.
    EchoReferenceHub hub;
    struct Hooks {
        Hooks(EchoReferenceHub* hub, DeviceStateMaps* maps) { SetEchoReferenceHub(hub), SetDeviceStateMaps(maps); }
        ~Hooks() { SetDeviceStateMaps(nullptr), SetEchoReferenceHub(nullptr); }
    } hooks(&hub, &manager.StateMaps());
    CountingEngine engine;
    InputLane* lane = nullptr;
    ASSERT_EQ(manager.AcquireInputLane(manager.GetDefaultInputDevice(), 0, &engine, &lane), ENGINE_OK);
    ASSERT_EQ(manager.StartCapture(lane, &engine), ENGINE_OK);

    std::atomic<bool> stop{false};
    std::atomic<size_t> seen{0};
    std::atomic<int> started{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            ++started;
            while (!stop) {
                for (auto& device : manager.GetInputDevices()) seen += device->GetName().size() > 0;
                unsigned count = 0;
                ICEClient_GetDeviceList(manager, nullptr, &count);
                if (auto device = manager.GetInputDevice(manager.GetDefaultInputDevice())) seen += device->GetId() > 0;
            }
        });
    }
    std::atomic<int> ticks{0};
    std::thread capture([&] {
        while (!stop) ticks += manager.TickInputDevices() == 0;
    });
    while (started < 3 || ticks == 0) std::this_thread::yield();
    for (int round = 0; round < 200; ++round) {
        const std::string name = "Mic " + std::to_string(round % 4);
        const auto id = card.AddCaptureDevice(name);
        card.RemoveDevice(id);
        if (round % 3 == 0) card.AddCaptureDevice(name);
        if (round % 5 == 0) fakes.AddNullDevice(nullptr, "Quiet", true);
        if (round % 7 == 0) fakes.RemoveDevice(NULLInputDeviceDef("Quiet").guid);
        manager.Refresh();
    }
    while (seen == 0) std::this_thread::yield();
    stop = true;
    for (auto& reader : readers) reader.join();
    capture.join();
    EXPECT_EQ(manager.StopCapture(lane, &engine), ENGINE_OK);
    EXPECT_EQ(manager.ReleaseInputLane(lane, &engine), ENGINE_OK);
    // Every listed index is unique and every device is found under it.
    for (auto& device : manager.GetInputDevices()) EXPECT_EQ(manager.GetInputDevice(device->GetId()), device);
}

// Game threads read the records of the devices in use while another thread's refreshes and device lists
// rename those devices in place.
TEST_F(DeviceManagerTest, DeviceRecordsBesideRefreshesThatRenameTheDevices) {
    const zeltest::Watchdog watchdog("device records beside renaming refreshes");
    RenamingManager renaming;
    renaming.Refresh();
    constexpr int kCalls = 300;
    zeltest::StartLine together(2);
    std::thread lister([&] {
        together.Arrive();
        std::vector<DeviceInfo> list(4);
        for (int i = 0; i < kCalls; ++i) {
            unsigned count = static_cast<unsigned>(list.size());
            EXPECT_EQ(ICEClient_GetDeviceList(renaming, list.data(), &count), ICE_NO_ERROR);
            EXPECT_EQ(renaming.Refresh(), 0);
        }
    });
    together.Arrive();
    constexpr uint32_t kMicType = kDeviceTypeCapture | kDeviceTypeFake;
    constexpr uint32_t kSpeakerType = kDeviceTypeOutput | kDeviceTypeFake | kDeviceTypeGenericOutput;
    for (int i = 0; i < kCalls; ++i) {
        DeviceInfo info{};
        EXPECT_TRUE(renaming.GetInputDeviceInfo(renaming.micIndex, &info));
        ExpectRenamedRecord<NULLInputDeviceDef>(info, kMicType);
        info = DeviceInfo{};
        EXPECT_TRUE(renaming.GetOutputDeviceInfo(i % 2 ? renaming.speakerIndex : 99u, &info)) << "99: the default";
        ExpectRenamedRecord<NULLOutputDeviceDef>(info, kSpeakerType);
    }
    lister.join();

    // Each refresh renames the listed objects a holder keeps.
    const auto heldMic = renaming.GetInputDevice(renaming.micIndex);
    DeviceInfo before{}, after{};
    ASSERT_TRUE(renaming.GetInputDeviceInfo(renaming.micIndex, &before));
    renaming.Refresh();
    ASSERT_TRUE(renaming.GetInputDeviceInfo(renaming.micIndex, &after));
    EXPECT_STRNE(before.name, after.name);
    EXPECT_NE(before.guid, after.guid);
    EXPECT_EQ(renaming.GetInputDevice(renaming.micIndex), heldMic);
    EXPECT_EQ(heldMic->GetName(), after.name);
}
