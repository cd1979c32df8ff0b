// The process-wide managers behind the rooms layer's calls: created and destroyed together, refused a second
// time, and the fake-device and device-list functions forwarding to the process's registries.

#include "engine/client_facade.h"

#include "audio/devices/device_state_maps.h"
#include "audio/lanes/echo_reference_hub.h"
#include "engine/device_manager.h"
#include "engine/fake_device_registry.h"
#include "engine/ice_client.h"
#include "platform/virtual_sound_card.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

class FacadeTest : public ::testing::Test {
protected:
    // The previous sound system is restored in the destructor. card is declared before previous,
    // so the card is already constructed when SetSoundSystem receives its address here.
    FacadeTest() : previous(platform::SetSoundSystem(&card)) {}
    ~FacadeTest() override {
        // Shutdown runs before the sound system is restored, so managers left by a test that
        // stopped midway are torn down over the card they were built on. A shutdown with nothing
        // initialised is harmless, as the first test shows.
        ICEClient_ShutdownSystem();
        platform::SetSoundSystem(previous);
    }
    platform::VirtualSoundCard card;
    platform::SoundSystem* previous;
};

}  // namespace

TEST_F(FacadeTest, ManagersAreMadeOnceAndGoTogether) {
    EXPECT_EQ(GlobalDeviceManager(), nullptr);
    unsigned count = 0;
    // Before InitSystem the device list refuses with ICE_PLATFORM_NOT_INITED rather than reporting
    // zero devices.
    EXPECT_EQ(ICEClient_GetDeviceList(nullptr, &count), ICE_PLATFORM_NOT_INITED);
    ICEClient_ShutdownSystem();  // nothing to do

    ASSERT_EQ(ICEClient_InitSystem(), ICE_NO_ERROR);
    auto* devices = GlobalDeviceManager();
    auto* hub = GlobalEchoReferenceHub();
    auto* ticks = GlobalTickManager();
    ASSERT_TRUE(devices && hub && ticks);
    EXPECT_EQ(GetEchoReferenceHub(), hub);
    EXPECT_EQ(GetDeviceStateMaps(), &devices->StateMaps());
    // A second InitSystem is refused and keeps the managers already made, which the pointer
    // comparisons that follow check.
    EXPECT_EQ(ICEClient_InitSystem(), ICE_ALREADY_INITIALISED);
    EXPECT_EQ(GlobalDeviceManager(), devices);
    EXPECT_EQ(GlobalTickManager(), ticks);
    EXPECT_EQ(ICEClient_StartAutoTicker(), 0);

    card.AddCaptureDevice("Mic");
    card.AddPlaybackDevice("Speakers");
    // A null record buffer with two devices present gives ICE_DATA_TOO_BIG but still writes the
    // needed count: the card's mic and speakers make 2.
    EXPECT_EQ(ICEClient_GetDeviceList(nullptr, &count), ICE_DATA_TOO_BIG);
    EXPECT_EQ(count, 2u);

    ICEClient_ShutdownSystem();
    EXPECT_EQ(GlobalDeviceManager(), nullptr);
    EXPECT_EQ(GlobalEchoReferenceHub(), nullptr);
    EXPECT_EQ(GlobalTickManager(), nullptr);
    EXPECT_EQ(GetEchoReferenceHub(), nullptr);
    EXPECT_EQ(GetDeviceStateMaps(), nullptr);
    EXPECT_EQ(ICEClient_InitSystem(), ICE_NO_ERROR) << "initialisable again after shutdown";
}

TEST_F(FacadeTest, FakeDevicesNeedNoInitialisationAndSurviveShutdown) {
    // The fake device manager exists without InitSystem, and both accessors return the same
    // object.
    ASSERT_EQ(GetFakeDeviceManager(), &GlobalFakeDeviceManager());
    DeviceGUID guid{};
    ASSERT_EQ(ICEClient_CreateFakeNULLDevice(&guid, "Facade silence", true), ICE_NO_ERROR);
    // Repeating the name and input flag of the device just made is refused with
    // ICE_GUID_NOT_UNIQUE. The null guid pointer alone is not what the next call's
    // ICE_NULL_PARAMETER comes from.
    EXPECT_EQ(ICEClient_CreateFakeNULLDevice(nullptr, "Facade silence", true), ICE_GUID_NOT_UNIQUE);
    EXPECT_EQ(ICEClient_CreateFakeNULLDevice(nullptr, nullptr, false), ICE_NULL_PARAMETER);
    EXPECT_EQ(ICEClient_CreateFakeFileInputDevice(nullptr, nullptr, nullptr, -1), ICE_NULL_PARAMETER);
    // The output file is opened when the device is created, so a path in a missing directory fails
    // here.
    EXPECT_EQ(ICEClient_CreateFakeFileOutputDevice(nullptr, nullptr, "/no/such/dir/out.au", -1, false, -1),
              ICE_FILE_OPEN_FAILED);

    ASSERT_EQ(ICEClient_InitSystem(), ICE_NO_ERROR);
    std::vector<DeviceInfo> records(4);
    unsigned count = unsigned(records.size());
    ASSERT_EQ(ICEClient_GetDeviceList(records.data(), &count), ICE_NO_ERROR);
    // This card has no devices of its own, so of the 4 records offered only the fake device made
    // before initialisation is filled.
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(records[0].name, "Facade silence");
    EXPECT_EQ(records[0].guid, guid);
    ICEClient_ShutdownSystem();

    // The fake device outlives shutdown. Destroying it once succeeds; a second destroy of the same
    // guid reports ICE_INVALID_DEVICE.
    EXPECT_TRUE(GlobalFakeDeviceManager().FindInputDef(guid));
    EXPECT_EQ(ICEClient_DestroyFakeDevice(guid), ICE_NO_ERROR);
    EXPECT_EQ(ICEClient_DestroyFakeDevice(guid), ICE_INVALID_DEVICE);
}

TEST_F(FacadeTest, ClientEnginesExistOnlyWhileInitialised) {
    EXPECT_EQ(CreateICEClient(), nullptr);
    DestroyICEClient(nullptr);
    ASSERT_EQ(ICEClient_InitSystem(), ICE_NO_ERROR);
    ICEClient* client = CreateICEClient();
    ASSERT_NE(client, nullptr);
    // The device manager counts each live client, and destroying one brings the count back down.
    EXPECT_EQ(GlobalDeviceManager()->ClientCount(), 1u);
    DestroyICEClient(client);
    EXPECT_EQ(GlobalDeviceManager()->ClientCount(), 0u);
    DestroyICEClient(nullptr);
    ICEClient_ShutdownSystem();
    EXPECT_EQ(CreateICEClient(), nullptr);
}

// Two started client engines ticking on the autoticker when the system shuts down: both are cleaned up and
// deleted, what they handed the tick manager to delete is deleted (the sanitizers see no use after free and
// no leak), and their voice sockets are closed.
TEST_F(FacadeTest, ShutdownDestroysTheLiveClientEngines) {
    card.AddCaptureDevice("Mic");
    card.AddPlaybackDevice("Speakers");
    ASSERT_EQ(ICEClient_InitSystem(), ICE_NO_ERROR);
    uint16_t ports[2] = {};
    for (uint16_t& port : ports) {
        ICEClient* client = CreateICEClient();
        ASSERT_NE(client, nullptr);
        ASSERT_EQ(client->Start(), ICE_NO_ERROR);
        // Start binds the voice socket. Its port is kept so that, after shutdown, the test can
        // bind it again to prove it was released.
        port = client->GetStats().local_port;
        ASSERT_NE(port, 0);
    }
    EXPECT_EQ(GlobalDeviceManager()->ClientCount(), 2u);
    ICEClient_StartAutoTicker();
    usleep(100 * 1000);  // let the autoticker run the engines' ticks

    ICEClient_ShutdownSystem();
    EXPECT_EQ(GlobalDeviceManager(), nullptr);
    for (uint16_t port : ports) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        // The bind succeeds only if no socket still holds the port.
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << "port " << port << " still held";
        close(fd);
    }
}

TEST(Facade, ErrorTextsAndSocketAddresses) {
    // Code 27 gives this text exactly as spelled. Both 53 and -1 get the fallback text.
    EXPECT_STREQ(ICEClient_ErrorText(27), "Unknwon subdevice");
    EXPECT_STREQ(ICEClient_ErrorText(53), "Undefined error");
    EXPECT_STREQ(ICEClient_ErrorText(-1), "Undefined error");

    sockaddr_in address;
    // Filling with 0xFF first shows that MakeSockAddr writes every byte, rather than finding them
    // already zero.
    std::memset(&address, 0xFF, sizeof address);
    const uint8_t ip[4] = {192, 168, 1, 20};
    uint32_t word;
    // The address bytes are copied in memory order, so they must appear unchanged at bytes 4 to 7
    // of the result.
    std::memcpy(&word, ip, 4);
    EXPECT_EQ(MakeSockAddr(&address, word, 0x1234), &address);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
    EXPECT_EQ(address.sin_family, AF_INET);
    // The port 0x1234 is stored big-endian at offsets 2 and 3: 0x12, then 0x34.
    EXPECT_EQ(bytes[2], 0x12);
    EXPECT_EQ(bytes[3], 0x34);
    EXPECT_EQ(std::memcmp(bytes + 4, ip, 4), 0);
    for (size_t i = 8; i < sizeof address; ++i) EXPECT_EQ(bytes[i], 0) << i;
}
