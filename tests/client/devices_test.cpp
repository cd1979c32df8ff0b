// Device lists and device choices, the audio tests and the callbacks that bring their completions to the
// game's thread, and the game's event.

#include "client/device_records.h"
#include "client/result_codes.h"
#include "platform/virtual_sound_card.h"
#include "tests/audio/fake/au_file_fixtures.h"
#include "tests/client/client_fixture.h"
#include "tests/support/external_tool.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace clienttest {
namespace {

// Builds a fake engine's device record: the identifier starts with "TEST" and carries n in byte
// 23, which is the byte the tests read back to tell devices apart, and flag goes into
// system_default. A device counts as input or output only by the capture and output bits in type.
DeviceInfo Device(uint8_t n, uint32_t type, const std::string& name, uint32_t sub = 0, uint32_t flag = 0) {
    DeviceInfo info;
    std::memcpy(info.guid.bytes.data(), "TEST", 4);
    info.guid.bytes[23] = n;
    info.sub_device = sub;
    // snprintf stops at the buffer's size and always writes a terminator. The 255-character name
    // in the first test comes back whole only because the record has room for it plus the
    // terminator.
    std::snprintf(info.name, sizeof info.name, "%s", name.c_str());
    info.type = type;
    info.system_default = flag;
    return info;
}

// Makes the public identifier that matches Device(n): the same "TEST" prefix and n in byte 23,
// with every other byte zero. The client uses it to pick a device by identifier.
ZEL_DeviceGUID PublicGuid(uint8_t n) {
    ZEL_DeviceGUID guid{};
    std::memcpy(guid.bytes, "TEST", 4);
    guid.bytes[23] = n;
    return guid;
}

// Whether the descriptor is readable now, that is, whether the event is set.
bool IsSet(platform::NativeHandle handle) {
    // A timeout of 0 makes poll return at once. It answers 1 only when this single descriptor has
    // input ready, and 0 when it does not, which the tests read as the event being unset.
    pollfd entry{handle, POLLIN, 0};
    return poll(&entry, 1, 0) == 1;
}

// Every test in this fixture starts with a client that is already initialised on a free UDP port.
// Its devices, engines and call counts come from the fake engine factory the tests reach as
// engines.
class Devices : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        InitialiseOnFreePort();
    }
};

// Inputs are the devices with the capture bit (1 and 3), so there are 2 of them. Outputs are the
// devices with the output bit (2, 4, 5 and 6), so there are 4. A null array with a count is
// answered with ZEL_ARRAY_TOO_SMALL, and the count is set to the number of records needed.
TEST_F(Devices, ListsFollowTheCountProtocolAndTheRecordStrides) {
    const std::string longName(255, 'n');
    engines.devices = {
        Device(1, kDeviceTypeCapture | kDeviceTypeFake, "Mic one", 0, 1),
        Device(2, kDeviceTypeOutput | kDeviceTypeHeadphones, "Phones"),
        Device(3, kDeviceTypeCapture, longName, 2),
        Device(4, kDeviceTypeOutput | kDeviceTypeStereoSpeakers | kDeviceType71Speakers, "Surround", 0, 1),
        Device(5, kDeviceTypeOutput | kDeviceTypeFake, "Plain"),
        Device(6, kDeviceTypeOutput | kDeviceType51Speakers, "Five one"),
    };

    uint32_t count = 0;
    EXPECT_EQ(client->GetAvailableInputDevices(nullptr, &count), ZEL_ARRAY_TOO_SMALL);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(client->GetAvailableOutputDevices(nullptr, &count), ZEL_ARRAY_TOO_SMALL);
    EXPECT_EQ(count, 4u);

    // A record more than needed, filled with a pattern: the spare one must stay untouched.
    std::vector<uint8_t> inputs(3 * 292, 0xAB);
    // The count goes in as the capacity, 3 records, and comes back as the number of records
    // written, 2.
    count = 3;
    ASSERT_EQ(client->GetAvailableInputDevices(reinterpret_cast<ZEL_InputDeviceInfo*>(inputs.data()), &count),
              ZEL_NO_ERROR);
    EXPECT_EQ(count, 2u);
    struct Expected {
        uint8_t n;
        uint32_t sub;
        std::string name;
        uint32_t flag;
        uint32_t fake;
    } const expectedInputs[] = {{1, 0, "Mic one", 1, 1}, {3, 2, longName, 0, 0}};
    for (size_t i = 0; i < 2; ++i) {
        // An input record is 292 bytes. The identifier takes bytes 0 to 23, the subdevice 24 to
        // 27, the name 28 to 283 (256 bytes), the system-default flag 284 and the fake flag 288.
        const uint8_t* record = inputs.data() + i * 292;
        EXPECT_EQ(std::memcmp(record, "TEST", 4), 0);
        EXPECT_EQ(record[23], expectedInputs[i].n);
        uint32_t word = 0;
        std::memcpy(&word, record + 24, 4);
        EXPECT_EQ(word, expectedInputs[i].sub);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 28)), expectedInputs[i].name);
        // Byte 283 is the last byte of the name field. The 255-character name fills 28 to 282, so
        // its terminator lands exactly here.
        EXPECT_EQ(record[283], 0);
        std::memcpy(&word, record + 284, 4);
        EXPECT_EQ(word, expectedInputs[i].flag);
        std::memcpy(&word, record + 288, 4);
        EXPECT_EQ(word, expectedInputs[i].fake);
    }
    // The third record still holds the 0xAB pattern, which shows the client writes only count
    // records and does not clear the rest of the caller's array.
    EXPECT_EQ(std::vector<uint8_t>(inputs.begin() + 2 * 292, inputs.end()), std::vector<uint8_t>(292, 0xAB));

    // An output record is 296 bytes: the input layout plus a 4-byte render type at offset 292.
    std::vector<uint8_t> outputs(4 * 296, 0xAB);
    count = 4;
    ASSERT_EQ(client->GetAvailableOutputDevices(reinterpret_cast<ZEL_OutputDeviceInfo*>(outputs.data()), &count),
              ZEL_NO_ERROR);
    EXPECT_EQ(count, 4u);
    const uint8_t outputNumbers[] = {2, 4, 5, 6};
    // Device 2 is headphones, giving 2. Device 4 has both the stereo and 7.1 bits, and the 7.1 bit
    // wins, giving 5. Device 5 has only the output bit, giving 1. Device 6 is 5.1, giving 4.
    const int32_t renderTypes[] = {2, 5, 1, 4};
    const uint32_t fakes[] = {0, 0, 1, 0};
    for (size_t i = 0; i < 4; ++i) {
        const uint8_t* record = outputs.data() + i * 296;
        EXPECT_EQ(record[23], outputNumbers[i]);
        int32_t render = 0;
        std::memcpy(&render, record + 292, 4);
        EXPECT_EQ(render, renderTypes[i]) << i;
        uint32_t fake = 0;
        std::memcpy(&fake, record + 288, 4);
        EXPECT_EQ(fake, fakes[i]);
    }

    // Too few records: nothing is written and the count says how many are needed.
    std::vector<uint8_t> small(296, 0xCD);
    // The buffer is not null this time, but 3 records are still fewer than the 4 outputs. The
    // answer is again ZEL_ARRAY_TOO_SMALL with count 4, and the 0xCD pattern shows that nothing
    // was written.
    count = 3;
    EXPECT_EQ(client->GetAvailableOutputDevices(reinterpret_cast<ZEL_OutputDeviceInfo*>(small.data()), &count),
              ZEL_ARRAY_TOO_SMALL);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(small, std::vector<uint8_t>(296, 0xCD));
}

// Plain or generic output maps to 1, headphones to 2, stereo to 3, 5.1 to 4 and 7.1 to 5. When
// several bits are set, the highest of them decides, so headphones with stereo gives 3 and
// headphones with 7.1 and 5.1 gives 5.
TEST_F(Devices, RenderTypeFollowsTheStrongestSpeakerBit) {
    const struct {
        uint32_t type;
        int32_t render;
    } cases[] = {
        {kDeviceTypeOutput, 1},
        {kDeviceTypeOutput | kDeviceTypeGenericOutput, 1},
        {kDeviceTypeHeadphones, 2},
        {kDeviceTypeHeadphones | kDeviceTypeStereoSpeakers, 3},
        {kDeviceTypeStereoSpeakers | kDeviceType51Speakers, 4},
        {kDeviceTypeHeadphones | kDeviceType71Speakers | kDeviceType51Speakers, 5},
    };
    for (const auto& c : cases) EXPECT_EQ(RenderTypeFromDeviceType(c.type), c.render) << c.type;
}

// The fake list grows after it has been counted, so the client asks three times in all. The answer
// of 3 it settles on is the one capture device plus its two copies; the output device B is not
// counted.
TEST_F(Devices, ListAsksAgainWhileDevicesAppear) {
    engines.devices = {Device(1, kDeviceTypeCapture, "A"), Device(2, kDeviceTypeOutput, "B")};
    engines.growBy = 2;  // two more copies of the capture device turn up after the count was given
    std::vector<ZEL_InputDeviceInfo> records(8);
    uint32_t count = static_cast<uint32_t>(records.size());
    EXPECT_EQ(client->GetAvailableInputDevices(records.data(), &count), ZEL_NO_ERROR);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(engines.deviceListCalls, 3);
}

// With no devices at all, a null array is still answered with ZEL_ARRAY_TOO_SMALL and count 0.
// Only the call with a real record pointer and count 0 succeeds. Each of the two public calls made
// two list calls, giving 4.
TEST_F(Devices, EmptyListsNeedNoRecords) {
    uint32_t count = 7;
    EXPECT_EQ(client->GetAvailableInputDevices(nullptr, &count), ZEL_ARRAY_TOO_SMALL);
    EXPECT_EQ(count, 0u);
    ZEL_OutputDeviceInfo unused{};
    EXPECT_EQ(client->GetAvailableOutputDevices(&unused, &count), ZEL_NO_ERROR);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(engines.deviceListCalls, 4);
}

TEST_F(Devices, ListFailures) {
    uint32_t count = 5;
    // A null count is refused before any list call is made.
    EXPECT_EQ(client->GetAvailableInputDevices(nullptr, nullptr), ZEL_NULL_PARAMETER);
    EXPECT_EQ(engines.deviceListCalls, 0);

    // A list failure is returned through MapIceError. The caller's count keeps its 5, and the
    // failure is logged once under the public function's name and the engine call.
    engines.deviceListResult = ICE_PLATFORM_NOT_INITED;
    EXPECT_EQ(client->GetAvailableOutputDevices(nullptr, &count), MapIceError(ICE_PLATFORM_NOT_INITED));
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(log.Count("GetAvailableOutputDevices:ice->GetDeviceList"), 1u);

    client->RunShutdown();
    EXPECT_EQ(client->GetAvailableInputDevices(nullptr, &count), ZEL_NOT_INITIALISED);
}

// The input device comes from the first room even when that room has failed, and the second room
// is never asked.
TEST_F(Devices, CurrentInputDeviceComesFromATemporaryEngineOrTheLowestRoom) {
    // No room: an engine is made for the question and destroyed again.
    ZEL_InputDeviceInfo info;
    // The 0x5A fill shows that the client overwrote the whole record. The fake's zeroed answer
    // leaves an empty name where the fill would have left 0x5A.
    std::memset(&info, 0x5A, sizeof info);
    ASSERT_EQ(client->GetCurrentInputDevice(&info), ZEL_NO_ERROR);
    EXPECT_EQ(engines.created, 1);
    EXPECT_EQ(engines.destroyed, 1);
    EXPECT_EQ(info.name[0], 0);  // the fake engine's default answer: a zeroed record

    const uint16_t first = JoinNumbered(1);
    const uint16_t second = JoinNumbered(2);
    Engine(first)->currentDevice = Device(7, kDeviceTypeCapture | kDeviceTypeFake, "Room mic", 1, 1);
    Engine(second)->currentDevice = Device(8, kDeviceTypeCapture, "Other");
    MarkFailed(first);  // asked whatever its state
    ASSERT_EQ(client->GetCurrentInputDevice(&info), ZEL_NO_ERROR);
    EXPECT_EQ(std::string(info.name), "Room mic");
    EXPECT_EQ(info.id.bytes[23], 7);
    EXPECT_EQ(info.subdevice, 1u);
    EXPECT_EQ(info.fake, 1u);
    // The room's engine is asked for the input path only.
    EXPECT_EQ(Engine(first)->getDevicePaths, std::vector<PathFlags>{PATH_INPUT});
    EXPECT_TRUE(Engine(second)->getDevicePaths.empty());

    // When the engine refuses, the client returns ZEL_DEVICE_INVALID and leaves the record cleared
    // rather than holding the previous answer's name.
    Engine(first)->answers["GetDevice"] = ICE_INVALID_DEVICE;
    EXPECT_EQ(client->GetCurrentInputDevice(&info), ZEL_DEVICE_INVALID);
    EXPECT_EQ(info.name[0], 0);
    EXPECT_EQ(log.Count("GetCurrentInputDevice:ice->GetCaptureDevice"), 1u);
    EXPECT_EQ(client->GetCurrentInputDevice(nullptr), ZEL_NULL_PARAMETER);
}

// The room's output device is a 5.1 device, so its own render type is 4 whatever type is in use.
TEST_F(Devices, CurrentOutputDeviceAndRenderTypeInUse) {
    const uint16_t id = JoinNumbered(1);
    FakeEngine* engine = Engine(id);
    engine->currentDevice = Device(9, kDeviceTypeOutput | kDeviceType51Speakers, "Speakers");
    const struct {
        int32_t inUse;
        int32_t reported;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 1}, {-3, 1}};
    for (const auto& c : cases) {
        engine->currentRenderType = c.inUse;
        ZEL_OutputDeviceInfo info{};
        int32_t render = -99;
        ASSERT_EQ(client->GetCurrentDevices(id, &info, &render), ZEL_NO_ERROR);
        EXPECT_EQ(render, c.reported) << c.inUse;
        EXPECT_EQ(info.render_type, 4);  // from the device's own bits, not the type in use
        EXPECT_EQ(std::string(info.name), "Speakers");
    }
    // The output device is asked for on the spatial path.
    EXPECT_EQ(engine->getDevicePaths.back(), PATH_SPATIAL);
    ZEL_OutputDeviceInfo info{};
    // A null render-type pointer is allowed and only the device record is filled.
    EXPECT_EQ(client->GetCurrentDevices(id, &info, nullptr), ZEL_NO_ERROR);

    // The null record is looked at before the room id.
    EXPECT_EQ(client->GetCurrentDevices(999, nullptr, nullptr), ZEL_NULL_PARAMETER);
    // With a record given, the unknown room 999 is answered with ZEL_INVALID_ROOM_ID.
    EXPECT_EQ(client->GetCurrentDevices(999, &info, nullptr), ZEL_INVALID_ROOM_ID);
    engine->answers["GetDevice"] = ICE_INVALID_PATH;
    EXPECT_EQ(client->GetCurrentDevices(id, &info, nullptr), MapIceError(ICE_INVALID_PATH));
    EXPECT_EQ(log.Count("GetCurrentDevices:ice->GetOutputDevice"), 1u);
    // Unlike the input query, a failed room is refused with ZEL_ROOM_FAILED.
    MarkFailed(id);
    EXPECT_EQ(client->GetCurrentDevices(id, &info, nullptr), ZEL_ROOM_FAILED);
}

// The new device is handed to each room in turn. Failed rooms are skipped, and the first room that
// refuses ends the walk.
TEST_F(Devices, ConfigureInputWalksTheRoomsAndStopsAtTheFirstRefusal) {
    // No rooms: only the client's choice changes.
    EXPECT_EQ(client->ConfigureAudioInput(PublicGuid(1), 3), ZEL_NO_ERROR);
    // The settings for new rooms hold the choice even with no room to take it:
    // have_input_device_id is set, and the subdevice 3 is kept.
    const ZEL_client::NewRoomSettings chosen = client->SettingsForNewRooms();
    EXPECT_TRUE(chosen.have_input_device_id);
    EXPECT_EQ(chosen.input_device_id.bytes[23], 1);
    EXPECT_EQ(chosen.input_sub_device, 3);

    const uint16_t a = JoinNumbered(1);
    const uint16_t b = JoinNumbered(2);
    const uint16_t c = JoinNumbered(3);
    const uint16_t d = JoinNumbered(4);
    MarkFailed(b);
    Engine(c)->setDeviceResult = ICE_ENGINE_TYPE_CONFLICT;
    const size_t bCalls = Engine(b)->calls.size();

    // Room c's conflict comes back to the game as 33. Only room a has taken the new device by
    // then.
    EXPECT_EQ(client->ConfigureAudioInput(PublicGuid(2), 5), 33);
    EXPECT_EQ(log.Count("ConfigureAudioInput:ice->SetDevice"), 1u);
    EXPECT_TRUE(UnderRoomLock(a, [](WendRoom& r) {
        return r.mic_valid && r.mic_id.bytes[23] == 2 && r.mic_sub_device == 5;
    }));
    EXPECT_EQ(Engine(b)->calls.size(), bCalls);  // failed rooms are skipped
    EXPECT_EQ(Engine(d)->device.bytes[23], 1);   // a later room keeps the device it joined with
    // After the refusal, the settings for new rooms still hold device 1, so rooms joined later
    // would use the old device.
    EXPECT_EQ(client->SettingsForNewRooms().input_device_id.bytes[23], 1);

    // Once room c accepts, the walk reaches d, and the new choice is stored for rooms joined
    // later.
    Engine(c)->setDeviceResult = ICE_NO_ERROR;
    EXPECT_EQ(client->ConfigureAudioInput(PublicGuid(2), 5), ZEL_NO_ERROR);
    EXPECT_EQ(Engine(d)->device.bytes[23], 2);
    EXPECT_EQ(Engine(d)->subDevice, 5);
    EXPECT_EQ(client->SettingsForNewRooms().input_device_id.bytes[23], 2);

    // A room joined later starts with the chosen device.
    const uint16_t e = JoinNumbered(5);
    EXPECT_EQ(Engine(e)->device.bytes[23], 2);
}

TEST_F(Devices, ConfigureRoomOutput) {
    const uint16_t id = JoinNumbered(1);
    // Render types 0, 6 and -1 lie outside 1 to 5. Each is refused without reaching the engine and
    // clears the room's speaker_valid, which is set true first so that the clearing shows.
    for (int32_t render : {0, 6, -1}) {
        UnderRoomLock(id, [](WendRoom& r) { return r.speaker_valid = true; });
        EXPECT_EQ(client->ConfigureRoomAudioOutput(id, PublicGuid(4), 1, render), ZEL_RENDER_MODE_INVALID);
        EXPECT_FALSE(UnderRoomLock(id, [](WendRoom& r) { return r.speaker_valid; }));
    }
    EXPECT_EQ(Engine(id)->lastSetPaths, 0);

    // A valid render type sets the device on the spatial and walkie-talkie paths together. With
    // render type 5, the room's renderer field reads 3.
    ASSERT_EQ(client->ConfigureRoomAudioOutput(id, PublicGuid(4), 2, 5), ZEL_NO_ERROR);
    EXPECT_EQ(Engine(id)->lastSetPaths, PATH_SPATIAL | PATH_WALKIE_TALKIE);
    EXPECT_EQ(Engine(id)->outputDevice.bytes[23], 4);
    EXPECT_EQ(Engine(id)->outputSubDevice, 2);
    EXPECT_EQ(Engine(id)->outputRenderType, 5);
    EXPECT_TRUE(UnderRoomLock(id, [](WendRoom& r) {
        return r.speaker_valid && r.speaker_id.bytes[23] == 4 && r.speaker_sub_device == 2 && r.renderer == 3;
    }));

    // When the engine refuses, the error is mapped and logged, and the room keeps the speaker it
    // had, device 4.
    Engine(id)->setDeviceResult = ICE_INVALID_DEVICE;
    EXPECT_EQ(client->ConfigureRoomAudioOutput(id, PublicGuid(5), 0, 1), ZEL_DEVICE_INVALID);
    EXPECT_EQ(log.Count("ConfigureRoomAudioOutput:ice->SetDevice"), 1u);
    EXPECT_EQ(UnderRoomLock(id, [](WendRoom& r) { return r.speaker_id.bytes[23]; }), 4);

    // An unknown room is checked before the render type.
    EXPECT_EQ(client->ConfigureRoomAudioOutput(77, PublicGuid(4), 0, 1), ZEL_INVALID_ROOM_ID);
    MarkFailed(id);
    // A failed room answers ZEL_ROOM_FAILED even with the invalid render type 0, so the room's
    // state is checked before the render type.
    EXPECT_EQ(client->ConfigureRoomAudioOutput(id, PublicGuid(4), 0, 0), ZEL_ROOM_FAILED);
}

// Rooms join with the client's setting. A change goes only to the first room that has not failed:
// here b, not the failed a and not c behind it.
TEST_F(Devices, EchoReductionTellsOnlyTheFirstRoomThatHasNotFailed) {
    EXPECT_EQ(client->DisableEchoReduction(), ZEL_NO_ERROR);
    EXPECT_FALSE(client->SettingsForNewRooms().echo_reduction);

    const uint16_t a = JoinNumbered(1);
    const uint16_t b = JoinNumbered(2);
    const uint16_t c = JoinNumbered(3);
    EXPECT_FALSE(Engine(a)->echo);  // joined with the client's setting
    MarkFailed(a);
    EXPECT_EQ(client->EnableEchoReduction(), ZEL_NO_ERROR);
    EXPECT_TRUE(client->SettingsForNewRooms().echo_reduction);
    EXPECT_FALSE(Engine(a)->echo);
    EXPECT_TRUE(Engine(b)->echo);
    EXPECT_FALSE(Engine(c)->echo);

    // The client's setting changes even when the engine refuses.
    Engine(b)->echoResult = ICE_INVALID_PARAMETER;
    EXPECT_EQ(client->DisableEchoReduction(), MapIceError(ICE_INVALID_PARAMETER));
    EXPECT_FALSE(client->SettingsForNewRooms().echo_reduction);
    EXPECT_EQ(log.Count("DisableEchoReduction:ice->SetEchoSupression"), 1u);
}

// The user pointer is the log itself, so each entry records both the result and the pointer the
// client passed back. That lets a test check that the pointer came through unchanged.
struct CallbackLog {
    std::vector<std::pair<ZEL_Error, void*>> calls;
    static void Record(ZEL_Error result, void* user) {
        auto* self = static_cast<CallbackLog*>(user);
        self->calls.emplace_back(result, user);
    }
};

TEST_F(Devices, AudioTestCompletionsReachTheGameInsideDoCallbacks) {
    const uint16_t id = JoinNumbered(1);
    FakeEngine* engine = Engine(id);
    CallbackLog got;

    // The output test runs on the spatial path. The completion is queued and only delivered when
    // the game calls DoCallbacks.
    ASSERT_EQ(client->StartRoomAudioOutputTest(id, &CallbackLog::Record, &got), ZEL_NO_ERROR);
    EXPECT_EQ(engine->testPaths, PATH_SPATIAL);
    engine->CompleteTest(ICE_NO_ERROR);
    EXPECT_TRUE(got.calls.empty());  // nothing runs before the game asks
    EXPECT_EQ(client->DoCallbacks(), ZEL_NO_ERROR);
    ASSERT_EQ(got.calls.size(), 1u);
    EXPECT_EQ(got.calls[0], std::make_pair(ZEL_Error{0}, static_cast<void*>(&got)));

    // The input test: record, then play back; an interrupted test reports 35.
    ASSERT_EQ(client->StartRoomAudioInputTest_Rec(id), ZEL_NO_ERROR);
    // Play is accepted after Rec. An interrupted test reaches the game as 35.
    ASSERT_EQ(client->StartRoomAudioInputTest_Play(id, &CallbackLog::Record, &got), ZEL_NO_ERROR);
    engine->CompleteTest(ICE_AUDIO_TEST_INTERRUPTED);
    EXPECT_EQ(client->DoCallbacks(), ZEL_NO_ERROR);
    ASSERT_EQ(got.calls.size(), 2u);
    EXPECT_EQ(got.calls[1].first, 35);

    // Without a callback the record is freed all the same (the sanitizers see a leak otherwise).
    ASSERT_EQ(client->StartRoomAudioOutputTest(id, nullptr, nullptr), ZEL_NO_ERROR);
    engine->CompleteTest(ICE_NO_ERROR);
    EXPECT_EQ(client->DoCallbacks(), ZEL_NO_ERROR);
    EXPECT_EQ(engine->callbacksRun, 3);
    EXPECT_EQ(got.calls.size(), 2u);
}

TEST_F(Devices, RefusedTestStartsFreeTheirRecordAndNeverCall) {
    const uint16_t id = JoinNumbered(1);
    FakeEngine* engine = Engine(id);
    CallbackLog got;

    // Play without a finished Rec phase is refused by the engine, and the game gets 32.
    engine->answers["StartMicTestPhase2"] = ICE_NOT_IN_MIC_PHASE1;
    EXPECT_EQ(client->StartRoomAudioInputTest_Play(id, &CallbackLog::Record, &got), 32);
    EXPECT_EQ(log.Count("StartRoomAudioInputTest_Play:ice->StartMicTestPhase2"), 1u);
    // Both start calls are set to fail at once. Each failure is returned through MapIceError and
    // logged once under its own function name.
    for (const char* start : {"StartSpkTest", "StartMicTestPhase1"}) engine->answers[start] = ICE_AUDIO_TEST_FAILED;
    EXPECT_EQ(client->StartRoomAudioOutputTest(id, &CallbackLog::Record, &got), MapIceError(ICE_AUDIO_TEST_FAILED));
    EXPECT_EQ(log.Count("StartRoomAudioOutputTest:ice->StartSpkTest"), 1u);
    EXPECT_EQ(client->StartRoomAudioInputTest_Rec(id), MapIceError(ICE_AUDIO_TEST_FAILED));
    EXPECT_EQ(log.Count("StartRoomAudioInputTest_Rec:ice->StartMicTestPhase1"), 1u);
    // No test is left running, and DoCallbacks has nothing to deliver, so a refused start never
    // calls back.
    EXPECT_FALSE(engine->runningTest.has_value());
    EXPECT_EQ(client->DoCallbacks(), ZEL_NO_ERROR);
    EXPECT_TRUE(got.calls.empty());

    EXPECT_EQ(client->StartRoomAudioOutputTest(50, &CallbackLog::Record, &got), ZEL_INVALID_ROOM_ID);
    engine->answers.clear();
    MarkFailed(id);
    // For a failed room, starts are refused without a single engine call, which the unchanged call
    // count shows.
    const size_t calls = engine->calls.size();
    EXPECT_EQ(client->StartRoomAudioOutputTest(id, &CallbackLog::Record, &got), ZEL_ROOM_FAILED);
    EXPECT_EQ(client->StartRoomAudioInputTest_Play(id, &CallbackLog::Record, &got), ZEL_ROOM_FAILED);
    EXPECT_EQ(client->StartRoomAudioInputTest_Rec(id), ZEL_ROOM_FAILED);
    EXPECT_EQ(engine->calls.size(), calls);
}

// Stopping with no test running succeeds while the engine agrees. When the engine answers
// ICE_NOT_STARTED, that is mapped, returned and logged.
TEST_F(Devices, StopsReachTheEngineEvenOnAFailedRoom) {
    const uint16_t id = JoinNumbered(1);
    FakeEngine* engine = Engine(id);
    EXPECT_EQ(client->StopRoomAudioOutputTest(id), ZEL_NO_ERROR);
    EXPECT_EQ(client->StopRoomAudioInputTest(id), ZEL_NO_ERROR);

    for (const char* stop : {"StopTestOutput", "StopMicTest"}) engine->answers[stop] = ICE_NOT_STARTED;
    EXPECT_EQ(client->StopRoomAudioOutputTest(id), MapIceError(ICE_NOT_STARTED));
    EXPECT_EQ(log.Count("StopRoomAudioOutputTest:ice->StopSpkTest"), 1u);
    EXPECT_EQ(client->StopRoomAudioInputTest(id), MapIceError(ICE_NOT_STARTED));
    EXPECT_EQ(log.Count("StopRoomAudioInputTest:ice->StopMicTest"), 1u);

    // A failed room: the test is stopped, the engine's answer is neither reported nor returned.
    MarkFailed(id);
    // The answers are still ICE_NOT_STARTED. On a failed room both stops still reach the engine,
    // in the order called, but the game gets ZEL_ROOM_FAILED and the log count stays at 1.
    engine->calls.clear();
    EXPECT_EQ(client->StopRoomAudioInputTest(id), ZEL_ROOM_FAILED);
    EXPECT_EQ(client->StopRoomAudioOutputTest(id), ZEL_ROOM_FAILED);
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"StopMicTest", "StopTestOutput"}));
    EXPECT_EQ(log.Count("StopRoomAudioInputTest:ice->StopMicTest"), 1u);
    EXPECT_EQ(client->StopRoomAudioInputTest(9), ZEL_INVALID_ROOM_ID);
}

// A callback that stops its own room's test: a one-unit call on the room whose lock DoCallbacks holds.
struct Reentrant {
    ZEL_client* client;
    uint16_t room;
    // Starts at -1 so that a result of ZEL_NO_ERROR shows the callback actually ran and the stop
    // returned.
    ZEL_Error stopped = -1;
    static void Callback(ZEL_Error, void* user) {
        auto* self = static_cast<Reentrant*>(user);
        // Runs inside DoCallbacks while that call holds this room's lock.
        self->stopped = self->client->StopRoomAudioOutputTest(self->room);
    }
};

// The stop made from inside the callback returns ZEL_NO_ERROR, so a callback may call a one-unit
// function on its own room without blocking DoCallbacks.
TEST_F(Devices, ACallbackMayCallOneUnitFunctionsOnItsOwnRoom) {
    const uint16_t id = JoinNumbered(1);
    Reentrant reentrant{client.get(), id};
    ASSERT_EQ(client->StartRoomAudioOutputTest(id, &Reentrant::Callback, &reentrant), ZEL_NO_ERROR);
    Engine(id)->CompleteTest(ICE_NO_ERROR);
    EXPECT_EQ(client->DoCallbacks(), ZEL_NO_ERROR);
    EXPECT_EQ(reentrant.stopped, ZEL_NO_ERROR);
}

// The event stays unset until an engine completes a test. The client's worker sets it once and
// raises the CallbacksAnnounced flag, and only DoCallbacks clears both.
TEST_F(Devices, GameEventIsSetOnceByTheWorkerAndResetByDoCallbacks) {
    platform::NativeHandle handle = -1;
    ASSERT_EQ(client->GetEventHandle(&handle), ZEL_NO_ERROR);
    EXPECT_EQ(client->GetEventHandle(nullptr), ZEL_NULL_PARAMETER);
    const uint16_t a = JoinNumbered(1);
    const uint16_t b = JoinNumbered(2);
    CallbackLog got;
    ASSERT_EQ(client->StartRoomAudioOutputTest(b, &CallbackLog::Record, &got), ZEL_NO_ERROR);
    EXPECT_FALSE(IsSet(handle));

    Engine(b)->CompleteTest(ICE_NO_ERROR);
    // The event is set by the worker on its own, so the test waits for it rather than checking
    // once.
    ASSERT_TRUE(zeltest::WaitFor([&] { return IsSet(handle); }));
    EXPECT_TRUE(client->CallbacksAnnounced());
    // Set once: while the flag stands the worker leaves the event alone, even after the game reset it.
    GameResetsEvent(handle);
    client->WorkerPass();
    EXPECT_FALSE(IsSet(handle));

    // DoCallbacks delivers the one completion, clears the flag and resets the event. It also calls
    // DoCallbacks on room a's engine, which had nothing queued.
    EXPECT_EQ(client->DoCallbacks(), ZEL_NO_ERROR);
    EXPECT_EQ(got.calls.size(), 1u);
    EXPECT_FALSE(client->CallbacksAnnounced());
    EXPECT_FALSE(IsSet(handle));
    EXPECT_EQ(Engine(a)->calls.back(), "DoCallbacks");  // every room's engine is asked

    // Reset even when nothing ran: an engine raises its event with no callback queued.
    Engine(a)->event.Set();
    client->WorkerPass();
    ASSERT_TRUE(client->CallbacksAnnounced());
    ASSERT_TRUE(IsSet(handle));
    EXPECT_EQ(client->DoCallbacks(), ZEL_NO_ERROR);
    EXPECT_EQ(got.calls.size(), 1u);
    EXPECT_FALSE(IsSet(handle));
    EXPECT_FALSE(client->CallbacksAnnounced());

    // The same handle for the client's whole life.
    platform::NativeHandle again = -1;
    // A second query gives back the same descriptor as the first.
    ASSERT_EQ(client->GetEventHandle(&again), ZEL_NO_ERROR);
    EXPECT_EQ(again, handle);
}

// After shutdown every operation, including those given null pointers, answers
// ZEL_NOT_INITIALISED; null checks and room checks come after the initialisation check. The
// settings for new rooms are cleared as well.
TEST_F(Devices, EveryOperationAnswers20WhenNotInitialised) {
    client->RunShutdown();
    uint32_t count = 0;
    ZEL_InputDeviceInfo input{};
    ZEL_OutputDeviceInfo output{};
    platform::NativeHandle handle = -1;
    const ZEL_Error results[] = {
        client->GetAvailableInputDevices(nullptr, &count),
        client->GetAvailableOutputDevices(nullptr, &count),
        client->GetCurrentInputDevice(&input),
        client->GetCurrentInputDevice(nullptr),
        client->GetCurrentDevices(0, &output, nullptr),
        client->ConfigureAudioInput(PublicGuid(1), 0),
        client->ConfigureRoomAudioOutput(0, PublicGuid(1), 0, 1),
        client->EnableEchoReduction(),
        client->DisableEchoReduction(),
        client->StartRoomAudioOutputTest(0, nullptr, nullptr),
        client->StopRoomAudioOutputTest(0),
        client->StartRoomAudioInputTest_Rec(0),
        client->StartRoomAudioInputTest_Play(0, nullptr, nullptr),
        client->StopRoomAudioInputTest(0),
        client->DoCallbacks(),
        client->GetEventHandle(&handle),
        client->GetEventHandle(nullptr),
    };
    for (size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], ZEL_NOT_INITIALISED) << i;
    EXPECT_FALSE(client->SettingsForNewRooms().have_input_device_id);
}

// The process's own managers and client engines over a virtual sound card: the device lists come from the
// device manager itself and rooms get the product's engines. Nothing ticks them.
class SystemDevices final : public EngineFactory {
public:
    ICEError InitSystem() override { return ICEClient_InitSystem(); }
    void ShutdownSystem() override { ICEClient_ShutdownSystem(); }
    void StartAutoTicker() override {}
    ICEClient* Create() override { return CreateICEClient(); }
    void Destroy(ICEClient* engine) override { DestroyICEClient(engine); }
};

TEST(DeviceManagerLists, CaptureAndPlaybackDevicesOfTheSystemAndFakeDevices) {
    platform::VirtualSoundCard card;
    // The virtual card is installed before the fake device is made and before the client starts,
    // and the previous sound system is restored at the very end.
    platform::SoundSystem* previous = platform::SetSoundSystem(&card);
    card.AddCaptureDevice("Desk mic");
    card.AddPlaybackDevice("Surround", 8, platform::SpeakerLayout::kSevenPointOne);
    DeviceGUID silence;
    // The fake NULL input is made before the client exists. It shows up in the input list with
    // fake set to 1, beside the card's microphone with fake 0.
    ASSERT_EQ(ICEClient_CreateFakeNULLDevice(&silence, "Client list silence", true), ICE_NO_ERROR);
    {
        // The inner scope makes the client go away before the fake device is destroyed and the old
        // sound system comes back.
        SystemDevices system;
        ZEL_client client(system);
        ZEL_Config config{};
        config.port = FreeUdpPort();
        ASSERT_EQ(client.RunInitialise(&config, "1.3.0"), ZEL_NO_ERROR);

        uint32_t count = 0;
        EXPECT_EQ(client.GetAvailableInputDevices(nullptr, &count), ZEL_ARRAY_TOO_SMALL);
        std::vector<ZEL_InputDeviceInfo> inputs(count);
        ASSERT_EQ(client.GetAvailableInputDevices(inputs.data(), &count), ZEL_NO_ERROR);
        std::map<std::string, uint32_t> fakeByName;
        for (const auto& input : inputs) fakeByName[input.name] = input.fake;
        EXPECT_EQ(fakeByName, (std::map<std::string, uint32_t>{{"Desk mic", 0}, {"Client list silence", 1}}));

        // One record is enough because the card has only the one playback device. Its 7.1 layout
        // gives render type 5.
        count = 1;
        ZEL_OutputDeviceInfo output{};
        ASSERT_EQ(client.GetAvailableOutputDevices(&output, &count), ZEL_NO_ERROR);
        EXPECT_STREQ(output.name, "Surround");
        EXPECT_EQ(output.render_type, 5);
        client.RunShutdown();
    }
    EXPECT_EQ(ICEClient_DestroyFakeDevice(silence), ICE_NO_ERROR);
    platform::SetSoundSystem(previous);
}

// Copies as many bytes as the public identifier holds from the engine's identifier.
ZEL_DeviceGUID PublicGuid(const DeviceGUID& guid) {
    ZEL_DeviceGUID out{};
    std::memcpy(out.bytes, guid.bytes.data(), sizeof out.bytes);
    return out;
}

// Rooms with the product's engines on a sound card with no devices: only the fake devices a test makes exist.
class RoomsOnTheSystem : public ::testing::Test {
protected:
    // The card is installed in the constructor, so it is in place before SetUp creates and
    // initialises the client. The previous system is kept so TearDown can restore it.
    RoomsOnTheSystem() : previous_(platform::SetSoundSystem(&card_)) {}
    void SetUp() override {
        client = std::make_unique<ZEL_client>(system_);
        ZEL_Config config{};
        config.port = FreeUdpPort();
        ASSERT_EQ(client->RunInitialise(&config, "1.3.0"), ZEL_NO_ERROR);
    }
    // The client is shut down and destroyed before the fake devices it may still hold are
    // destroyed. The sound system is restored last.
    void TearDown() override {
        client->RunShutdown();
        client.reset();
        for (const DeviceGUID& guid : fakes_) EXPECT_EQ(ICEClient_DestroyFakeDevice(guid), ICE_NO_ERROR);
        platform::SetSoundSystem(previous_);
    }

    // Joins the room named by a token with the given instance id and returns the room id the
    // client hands out. A failed join is reported and 0 is returned.
    uint16_t Join(uint16_t instance) {
        TokenSpec spec;
        spec.guid.instance_id = instance;
        uint16_t id = 0;
        EXPECT_EQ(client->RunJoinRoom(TokenText(spec).c_str(), 77, "Player", 0, &id), ZEL_NO_ERROR);
        return id;
    }
    // A NULL device made as a game makes one, with no device list asked for afterwards.
    ZEL_DeviceGUID FreshNullDevice(const char* name, bool input) {
        DeviceGUID guid{};
        EXPECT_EQ(ICEClient_CreateFakeNULLDevice(&guid, name, input), ICE_NO_ERROR);
        fakes_.push_back(guid);
        return PublicGuid(guid);
    }
    ZEL_DeviceGUID FreshFileInput(const std::string& path, const char* name = "File mic") {
        DeviceGUID guid{};
        EXPECT_EQ(ICEClient_CreateFakeFileInputDevice(&guid, name, path.c_str(), -1), ICE_NO_ERROR);
        fakes_.push_back(guid);
        return PublicGuid(guid);
    }
    ZEL_DeviceGUID FreshFileOutput(const std::string& path, const char* name = "File speaker") {
        DeviceGUID guid{};
        EXPECT_EQ(ICEClient_CreateFakeFileOutputDevice(&guid, name, path.c_str(), -1, false, -1), ICE_NO_ERROR);
        fakes_.push_back(guid);
        return PublicGuid(guid);
    }
    // The identifier under which the device lists give a device of the sound card.
    ZEL_DeviceGUID ListedInput(const char* name) { return Listed(&ZEL_client::GetAvailableInputDevices, name); }
    ZEL_DeviceGUID ListedOutput(const char* name) { return Listed(&ZEL_client::GetAvailableOutputDevices, name); }
    template <class Info>
    ZEL_DeviceGUID Listed(ZEL_Error (ZEL_client::*list)(Info*, uint32_t*), const char* name) {
        uint32_t count = 8;
        Info devices[8]{};
        EXPECT_EQ((client.get()->*list)(devices, &count), ZEL_NO_ERROR);
        for (uint32_t i = 0; i < count; ++i) {
            if (std::strcmp(devices[i].name, name) == 0) return devices[i].id;
        }
        ADD_FAILURE() << "no device " << name;
        return {};
    }
    platform::VirtualSoundCard& Card() { return card_; }
    // The echo suppression of the room's input lane as its state dump shows it: "0", "1", or "" without a lane.
    std::string Suppression(uint16_t room) {
        ICEClient* ice = client->FindRoom(room)->ice;
        const char* name = nullptr;
        const char* data = nullptr;
        int32_t size = 0;
        EXPECT_EQ(ice->CreateStateDump(false), 1);
        EXPECT_EQ(ice->GetStateDumpFile(0, &name, &data, &size), ICE_NO_ERROR);
        // A null data pointer is read as empty text, so a missing dump gives "" rather than a
        // crash.
        const std::string text(data ? data : "", static_cast<size_t>(size));
        ice->ClearStateDump();
        const std::string line = "\t - Supression: ";
        const size_t at = text.find(line);
        return at == std::string::npos ? std::string() : text.substr(at + line.size(), 1);
    }
    // Asks the room's engine directly, not the client, which shows what each room really uses.
    std::string InputName(uint16_t room) {
        DeviceInfo info{};
        EXPECT_EQ(client->FindRoom(room)->ice->GetDevice(PATH_INPUT, &info, nullptr), ICE_NO_ERROR);
        return info.name;
    }

    std::unique_ptr<ZEL_client> client;

private:
    platform::VirtualSoundCard card_;
    platform::SoundSystem* previous_;
    SystemDevices system_;
    std::vector<DeviceGUID> fakes_;
};

// A refused start frees the game's record: a record left with the engine would leak (the address sanitizer
// build fails on it) and its callback would never come.
TEST_F(RoomsOnTheSystem, AudioTestsInARoomWithoutDevicesAreRefusedAsAnInvalidDevice) {
    // With no devices on the card, every start is refused as ZEL_DEVICE_INVALID, and DoCallbacks
    // later delivers nothing.
    const uint16_t id = Join(1);
    CallbackLog got;
    EXPECT_EQ(client->StartRoomAudioOutputTest(id, &CallbackLog::Record, &got), ZEL_DEVICE_INVALID);
    EXPECT_EQ(client->StartRoomAudioInputTest_Rec(id), ZEL_DEVICE_INVALID);
    EXPECT_EQ(client->StartRoomAudioInputTest_Play(id, &CallbackLog::Record, &got), ZEL_DEVICE_INVALID);
    EXPECT_STREQ(ZEL_ErrorToString(ZEL_DEVICE_INVALID), "Device is invalid");
    EXPECT_EQ(client->DoCallbacks(), ZEL_NO_ERROR);
    EXPECT_TRUE(got.calls.empty());
}

// Devices made after the client started are accepted by identifier even though no device list was
// asked for since.
TEST_F(RoomsOnTheSystem, FreshFakeDevicesAreConfiguredWithoutAListCall) {
    const uint16_t id = Join(1);
    const ZEL_DeviceGUID mic = FreshNullDevice("Fresh room mic", true);
    const ZEL_DeviceGUID sink = FreshNullDevice("Fresh room sink", false);
    EXPECT_EQ(client->ConfigureAudioInput(mic, 0), ZEL_NO_ERROR);
    EXPECT_EQ(client->ConfigureRoomAudioOutput(id, sink, 0, 3), ZEL_NO_ERROR);
    ZEL_InputDeviceInfo input{};
    ASSERT_EQ(client->GetCurrentInputDevice(&input), ZEL_NO_ERROR);
    EXPECT_STREQ(input.name, "Fresh room mic");
    ZEL_OutputDeviceInfo output{};
    ASSERT_EQ(client->GetCurrentDevices(id, &output, nullptr), ZEL_NO_ERROR);
    EXPECT_STREQ(output.name, "Fresh room sink");

    // The room's tests run on them now, and their completions reach the game.
    CallbackLog got;
    ASSERT_EQ(client->StartRoomAudioOutputTest(id, &CallbackLog::Record, &got), ZEL_NO_ERROR);
    ASSERT_EQ(client->StopRoomAudioOutputTest(id), ZEL_NO_ERROR);
    ASSERT_EQ(client->StartRoomAudioInputTest_Rec(id), ZEL_NO_ERROR);
    ASSERT_EQ(client->StartRoomAudioInputTest_Play(id, &CallbackLog::Record, &got), ZEL_NO_ERROR);
    ASSERT_EQ(client->StopRoomAudioInputTest(id), ZEL_NO_ERROR);
    EXPECT_EQ(client->DoCallbacks(), ZEL_NO_ERROR);
    // Two of the four starts carried a callback, the output test and the playback of the input
    // test, and both completions arrive.
    EXPECT_EQ(got.calls.size(), 2u);

    ZEL_DeviceGUID unknown = sink;
    // Flipping one byte gives an identifier no device has, and both functions refuse it as
    // ZEL_DEVICE_INVALID.
    unknown.bytes[10] ^= 0xFF;
    EXPECT_EQ(client->ConfigureRoomAudioOutput(id, unknown, 0, 3), ZEL_DEVICE_INVALID);
    EXPECT_EQ(client->ConfigureAudioInput(unknown, 0), ZEL_DEVICE_INVALID);
}

// A known device that a room cannot take answers the codes the header names at the two functions.
TEST_F(RoomsOnTheSystem, ADeviceARoomCannotTakeAnswersTheNamedCodes) {
    zeltest::TempDir folder;
    const uint16_t a = Join(1);
    const uint16_t b = Join(2);

    // One room at a time writes a fake file speaker.
    const ZEL_DeviceGUID speaker = FreshFileOutput(folder.file("speaker.au"));
    EXPECT_EQ(client->ConfigureRoomAudioOutput(a, speaker, 0, ZEL_RENDER_HEADPHONE), ZEL_NO_ERROR);
    // The speaker file is open for room a, so room b cannot open it and gets ZEL_FILE_OPEN_FAILED.
    EXPECT_EQ(client->ConfigureRoomAudioOutput(b, speaker, 0, ZEL_RENDER_HEADPHONE), ZEL_FILE_OPEN_FAILED);

    // A fake file microphone reads its file again when a room takes it.
    const std::string micPath = folder.file("mic.au");
    const std::vector<float> samples = zeltest::Counting(160);
    zeltest::WriteBytes(micPath, zeltest::AuBytes(24, 6, 16000, 1, samples));
    const ZEL_DeviceGUID mic = FreshFileInput(micPath);
    const struct {
        const char* what;
        std::string bytes;
        ZEL_Error expected;
    } files[] = {
        {"no AU header", std::string(64, 'x'), ZEL_AU_HEADER_NOT_FOUND},
        {"8000 Hz", zeltest::AuBytes(24, 6, 8000, 1, samples), ZEL_AU_RATE_NOT_SUPPORTED},
        {"two channels", zeltest::AuBytes(24, 6, 16000, 2, samples), ZEL_AU_CHANNELS_NOT_SUPPORTED},
        {"16-bit samples", zeltest::AuBytes(24, 3, 16000, 1, samples), ZEL_AU_TYPE_NOT_SUPPORTED},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        // The same device is configured again after its file changes, so the file is read anew on
        // each configuration.
        zeltest::WriteBytes(micPath, file.bytes);
        EXPECT_EQ(client->ConfigureAudioInput(mic, 0), file.expected);
    }
    // With the file gone, opening fails with ZEL_FILE_OPEN_FAILED.
    ASSERT_EQ(std::remove(micPath.c_str()), 0);
    EXPECT_EQ(client->ConfigureAudioInput(mic, 0), ZEL_FILE_OPEN_FAILED);

    // Devices of the system: a subdevice but 0, and a device that does not open.
    Card().AddCaptureDevice("Desk mic");
    Card().AddPlaybackDevice("Desk speakers");
    const ZEL_DeviceGUID deskMic = ListedInput("Desk mic");
    const ZEL_DeviceGUID deskSpeakers = ListedOutput("Desk speakers");
    // A subdevice other than 0 is refused with 0x10015 by both functions.
    EXPECT_EQ(client->ConfigureAudioInput(deskMic, 1), 0x10015);
    EXPECT_EQ(client->ConfigureRoomAudioOutput(a, deskSpeakers, 1, ZEL_RENDER_HEADPHONE), 0x10015);
    Card().SetFailure(platform::VirtualSoundCard::kOpenCapture, -1);
    Card().SetFailure(platform::VirtualSoundCard::kOpenPlayback, -1);
    // When the card fails to open, both functions answer 0x10005.
    EXPECT_EQ(client->ConfigureAudioInput(deskMic, 0), 0x10005);
    EXPECT_EQ(client->ConfigureRoomAudioOutput(a, deskSpeakers, 0, ZEL_RENDER_HEADPHONE), 0x10005);
    Card().SetFailure(platform::VirtualSoundCard::kOpenCapture, 0);
    Card().SetFailure(platform::VirtualSoundCard::kOpenPlayback, 0);
    Card().SetFailure(platform::VirtualSoundCard::kCreateCaptureBuffer, -1);
    // A failure to create the capture buffer gives 0x10006.
    EXPECT_EQ(client->ConfigureAudioInput(deskMic, 0), 0x10006);
    Card().SetFailure(platform::VirtualSoundCard::kCreateCaptureBuffer, 0);
    // With the failures cleared, both system devices are taken.
    EXPECT_EQ(client->ConfigureAudioInput(deskMic, 0), ZEL_NO_ERROR);
    EXPECT_EQ(client->ConfigureRoomAudioOutput(a, deskSpeakers, 0, ZEL_RENDER_HEADPHONE), ZEL_NO_ERROR);

    // A fake microphone destroyed after the lists showed it.
    DeviceGUID gone{};
    ASSERT_EQ(ICEClient_CreateFakeNULLDevice(&gone, "Gone mic", true), ICE_NO_ERROR);
    ListedInput("Gone mic");
    ASSERT_EQ(ICEClient_DestroyFakeDevice(gone), ICE_NO_ERROR);
    EXPECT_EQ(client->ConfigureAudioInput(PublicGuid(gone), 0), 0x10016);
}

// A device the rooms cannot take leaves them talking and hearing on the devices they had, and the current-device
// functions name those; with no device left on a path they answer 14.
TEST_F(RoomsOnTheSystem, ARefusedDeviceLeavesTheRoomsOnTheirOldDevices) {
    // Mic B's file and Speaker S2's folder are removed right after the devices are made, so both
    // fail only when a room tries to open them.
    zeltest::TempDir folder;
    const uint16_t a = Join(1);
    const uint16_t b = Join(2);
    const std::vector<float> samples = zeltest::Counting(1600);
    zeltest::WriteBytes(folder.file("a.au"), zeltest::AuBytes(24, 6, 16000, 1, samples));
    zeltest::WriteBytes(folder.file("b.au"), zeltest::AuBytes(24, 6, 16000, 1, samples));
    const ZEL_DeviceGUID micA = FreshFileInput(folder.file("a.au"), "Mic A");
    const ZEL_DeviceGUID micB = FreshFileInput(folder.file("b.au"), "Mic B");
    ASSERT_EQ(std::remove(folder.file("b.au").c_str()), 0);
    const ZEL_DeviceGUID speakerS1 = FreshFileOutput(folder.file("s1.au"), "Speaker S1");
    ASSERT_EQ(mkdir(folder.file("gone").c_str(), 0700), 0);
    const ZEL_DeviceGUID speakerS2 = FreshFileOutput(folder.file("gone/s2.au"), "Speaker S2");
    ASSERT_EQ(std::remove(folder.file("gone/s2.au").c_str()), 0);
    ASSERT_EQ(rmdir(folder.file("gone").c_str()), 0);
    ASSERT_EQ(client->ConfigureAudioInput(micA, 0), ZEL_NO_ERROR);
    ASSERT_EQ(client->ConfigureRoomAudioOutput(a, speakerS1, 0, ZEL_RENDER_HEADPHONE), ZEL_NO_ERROR);

    // The refusal leaves the client's current input as Mic A. Room b keeps Mic A too, and room a's
    // input test still runs on it.
    EXPECT_EQ(client->ConfigureAudioInput(micB, 0), ZEL_FILE_OPEN_FAILED);
    ZEL_InputDeviceInfo input{};
    ASSERT_EQ(client->GetCurrentInputDevice(&input), ZEL_NO_ERROR);
    EXPECT_STREQ(input.name, "Mic A");
    EXPECT_EQ(InputName(b), "Mic A") << "the rooms after the refusing one keep the old device";
    EXPECT_EQ(client->StartRoomAudioInputTest_Rec(a), ZEL_NO_ERROR);
    EXPECT_EQ(client->StopRoomAudioInputTest(a), ZEL_NO_ERROR);

    // The refused speaker leaves room a on Speaker S1 with headphone rendering, and its output
    // test completes.
    EXPECT_EQ(client->ConfigureRoomAudioOutput(a, speakerS2, 0, ZEL_RENDER_HEADPHONE), ZEL_FILE_OPEN_FAILED);
    ZEL_OutputDeviceInfo output{};
    int32_t renderType = 0;
    ASSERT_EQ(client->GetCurrentDevices(a, &output, &renderType), ZEL_NO_ERROR);
    EXPECT_STREQ(output.name, "Speaker S1");
    EXPECT_EQ(renderType, ZEL_RENDER_HEADPHONE);
    CallbackLog got;
    EXPECT_EQ(client->StartRoomAudioOutputTest(a, &CallbackLog::Record, &got), ZEL_NO_ERROR);
    EXPECT_EQ(client->StopRoomAudioOutputTest(a), ZEL_NO_ERROR);
    EXPECT_EQ(client->DoCallbacks(), ZEL_NO_ERROR);
    EXPECT_EQ(got.calls.size(), 1u);

    // A system microphone refused while the old one cannot be opened again: another room holding it open keeps
    // it for the first; alone, the room has no microphone left.
    Card().AddCaptureDevice("Desk mic");
    Card().AddCaptureDevice("Other desk mic");
    ASSERT_EQ(client->ConfigureAudioInput(ListedInput("Desk mic"), 0), ZEL_NO_ERROR);
    Card().SetFailure(platform::VirtualSoundCard::kOpenCapture, -1);
    // Room b still holds Desk mic open, so room a gets it back although the card cannot open
    // anything.
    EXPECT_EQ(client->ConfigureAudioInput(ListedInput("Other desk mic"), 0), 0x10005);
    ASSERT_EQ(client->GetCurrentInputDevice(&input), ZEL_NO_ERROR);
    EXPECT_STREQ(input.name, "Desk mic");
    // With room b gone, nothing holds Desk mic open. Room a cannot reopen it, so it is left with
    // no microphone and answers ZEL_DEVICE_INVALID until a device opens again.
    ASSERT_EQ(client->RunLeaveRoom(b), ZEL_NO_ERROR);
    EXPECT_EQ(client->ConfigureAudioInput(ListedInput("Other desk mic"), 0), 0x10005);
    Card().SetFailure(platform::VirtualSoundCard::kOpenCapture, 0);
    EXPECT_EQ(client->GetCurrentInputDevice(&input), ZEL_DEVICE_INVALID);
    EXPECT_EQ(client->StartRoomAudioInputTest_Rec(a), ZEL_DEVICE_INVALID);
    EXPECT_EQ(client->ConfigureAudioInput(micA, 0), ZEL_NO_ERROR);
    ASSERT_EQ(client->GetCurrentInputDevice(&input), ZEL_NO_ERROR);
    EXPECT_STREQ(input.name, "Mic A");
}

// Echo reduction as the game set it holds on every microphone a room takes: its old one taken up again after a
// refusal, a new one, and rooms joined later beside it or alone.
TEST_F(RoomsOnTheSystem, EchoReductionAsTheGameSetItHoldsThroughDeviceSwitchesAndJoins) {
    // Mic B's file is removed so that switching to it is always refused.
    zeltest::TempDir folder;
    const std::vector<float> samples = zeltest::Counting(1600);
    for (const char* file : {"a.au", "b.au", "c.au"})
        zeltest::WriteBytes(folder.file(file), zeltest::AuBytes(24, 6, 16000, 1, samples));
    const ZEL_DeviceGUID micA = FreshFileInput(folder.file("a.au"), "Echo mic A");
    const ZEL_DeviceGUID micB = FreshFileInput(folder.file("b.au"), "Echo mic B");
    const ZEL_DeviceGUID micC = FreshFileInput(folder.file("c.au"), "Echo mic C");
    ASSERT_EQ(std::remove(folder.file("b.au").c_str()), 0);
    ASSERT_EQ(client->ConfigureAudioInput(micA, 0), ZEL_NO_ERROR);
    std::vector<uint16_t> rooms = {Join(1)};
    // A freshly joined room has suppression on ("1") until the game turns it off.
    ASSERT_EQ(Suppression(rooms[0]), "1");
    ASSERT_EQ(client->DisableEchoReduction(), ZEL_NO_ERROR);
    ASSERT_EQ(Suppression(rooms[0]), "0");

    const struct {
        const char* what;
        std::function<void()> step;
    } steps[] = {
        {"a refused switch", [&] { EXPECT_EQ(client->ConfigureAudioInput(micB, 0), ZEL_FILE_OPEN_FAILED); }},
        {"a switch", [&] { EXPECT_EQ(client->ConfigureAudioInput(micC, 0), ZEL_NO_ERROR); }},
        {"a join beside the room", [&] { rooms.push_back(Join(2)); }},
        {"a switch of both rooms", [&] { EXPECT_EQ(client->ConfigureAudioInput(micA, 0), ZEL_NO_ERROR); }},
        {"a join alone",
         [&] {
             for (const uint16_t room : rooms) EXPECT_EQ(client->RunLeaveRoom(room), ZEL_NO_ERROR);
             rooms = {Join(3)};
         }},
    };
    // After each step every current room must still show "0", which covers a reopened old
    // microphone, a new one and both kinds of join.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.step();
        for (const uint16_t room : rooms) EXPECT_EQ(Suppression(room), "0") << "room " << room;
    }

    // Turned on again, it holds the same way.
    ASSERT_EQ(client->EnableEchoReduction(), ZEL_NO_ERROR);
    // With reduction on again, the room that takes its old microphone back after a refusal shows
    // "1".
    EXPECT_EQ(client->ConfigureAudioInput(micB, 0), ZEL_FILE_OPEN_FAILED);
    EXPECT_EQ(Suppression(rooms[0]), "1");
}

// Tests still running when their rooms are left, or when the client shuts down, end with them: the records of
// the game's callbacks are freed (the address sanitizer build fails on a leak) and no callback comes.
TEST_F(RoomsOnTheSystem, TestsRunningWhenTheirRoomGoesEndWithoutACallback) {
    // Every room takes the same NULL microphone and sink, so each start below has a device to run
    // on.
    const ZEL_DeviceGUID mic = FreshNullDevice("Leaving mic", true);
    const ZEL_DeviceGUID sink = FreshNullDevice("Leaving sink", false);
    ASSERT_EQ(client->ConfigureAudioInput(mic, 0), ZEL_NO_ERROR);
    CallbackLog got;
    std::vector<uint16_t> rooms;
    for (uint16_t n = 1; n <= 3; ++n) {
        const uint16_t id = Join(n);
        ASSERT_EQ(client->ConfigureRoomAudioOutput(id, sink, 0, 3), ZEL_NO_ERROR);
        rooms.push_back(id);
    }
    ASSERT_EQ(client->StartRoomAudioOutputTest(rooms[0], &CallbackLog::Record, &got), ZEL_NO_ERROR);
    ASSERT_EQ(client->StartRoomAudioInputTest_Rec(rooms[1]), ZEL_NO_ERROR);
    ASSERT_EQ(client->StartRoomAudioInputTest_Play(rooms[1], &CallbackLog::Record, &got), ZEL_NO_ERROR);
    ASSERT_EQ(client->StartRoomAudioOutputTest(rooms[2], &CallbackLog::Record, &got), ZEL_NO_ERROR);

    // Leaving the first two rooms ends their tests, and DoCallbacks then has nothing to deliver
    // for them.
    EXPECT_EQ(client->RunLeaveRoom(rooms[0]), ZEL_NO_ERROR);
    EXPECT_EQ(client->RunLeaveRoom(rooms[1]), ZEL_NO_ERROR);
    EXPECT_EQ(client->DoCallbacks(), ZEL_NO_ERROR);
    // The third room's test is still running when the client shuts down.
    EXPECT_EQ(client->RunShutdown(), ZEL_NO_ERROR);
    EXPECT_TRUE(got.calls.empty());
}

// A join refused the microphone the game chose answers 5: the room records from the input it took when it was
// made, the system's default, or from none when that does not open either.
TEST_F(RoomsOnTheSystem, AJoinRefusedTheGamesMicrophoneRecordsFromTheDefaultInput) {
    zeltest::TempDir folder;
    zeltest::WriteBytes(folder.file("gone.au"), zeltest::AuBytes(24, 6, 16000, 1, zeltest::Counting(1600)));
    // The client's microphone is a file device whose file is removed before any room joins, so a
    // join cannot open it.
    ASSERT_EQ(client->ConfigureAudioInput(FreshFileInput(folder.file("gone.au"), "Join mic gone"), 0), ZEL_NO_ERROR);
    ASSERT_EQ(std::remove(folder.file("gone.au").c_str()), 0);
    Card().AddCaptureDevice("Join desk mic");
    const auto join = [&](uint16_t instance, uint16_t* id) {
        TokenSpec spec;
        spec.guid.instance_id = instance;
        return client->RunJoinRoom(TokenText(spec).c_str(), 77, "Player", 0, id);
    };
    uint16_t first = 0;
    // The join still succeeds in giving a room id, but it answers ZEL_INITIAL_INPUT_DEVICE_FAILED.
    // The room falls back to the card's default microphone and can record from it.
    EXPECT_EQ(join(1, &first), ZEL_INITIAL_INPUT_DEVICE_FAILED);
    ZEL_InputDeviceInfo input{};
    ASSERT_EQ(client->GetCurrentInputDevice(&input), ZEL_NO_ERROR);
    EXPECT_STREQ(input.name, "Join desk mic");
    EXPECT_EQ(client->StartRoomAudioInputTest_Rec(first), ZEL_NO_ERROR);
    EXPECT_EQ(client->StopRoomAudioInputTest(first), ZEL_NO_ERROR);
    ASSERT_EQ(client->RunLeaveRoom(first), ZEL_NO_ERROR);

    // Now the default microphone cannot open either. The room is left with no input, so the
    // current-device query and Rec answer ZEL_DEVICE_INVALID.
    Card().SetFailure(platform::VirtualSoundCard::kOpenCapture, -1);
    uint16_t second = 0;
    EXPECT_EQ(join(2, &second), ZEL_INITIAL_INPUT_DEVICE_FAILED);
    Card().SetFailure(platform::VirtualSoundCard::kOpenCapture, 0);
    EXPECT_EQ(client->GetCurrentInputDevice(&input), ZEL_DEVICE_INVALID);
    EXPECT_EQ(client->StartRoomAudioInputTest_Rec(second), ZEL_DEVICE_INVALID);
}

// The client's input device is given to every room joined later, also when it was made a moment before.
TEST_F(RoomsOnTheSystem, RoomsJoinedLaterTakeAFreshFakeInputOfTheClient) {
    // A device made just before being chosen is given to a room joined afterwards.
    EXPECT_EQ(client->ConfigureAudioInput(FreshNullDevice("Client mic before rooms", true), 0), ZEL_NO_ERROR);
    const uint16_t first = Join(1);
    EXPECT_TRUE(client->FindRoom(first)->mic_valid);
    EXPECT_EQ(InputName(first), "Client mic before rooms");

    // Choosing a new device moves the existing room to it, and the next room to join takes it too.
    EXPECT_EQ(client->ConfigureAudioInput(FreshNullDevice("Client mic beside a room", true), 0), ZEL_NO_ERROR);
    EXPECT_EQ(InputName(first), "Client mic beside a room");
    const uint16_t second = Join(2);
    EXPECT_TRUE(client->FindRoom(second)->mic_valid);
    EXPECT_EQ(InputName(second), "Client mic beside a room");
}

}  // namespace
}  // namespace clienttest
