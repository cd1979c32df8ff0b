// Devices, audio tests and the callbacks that carry their completions back to the game.

#include "client/device_records.h"
#include "client/result_codes.h"
#include "client/room_frame.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// What an audio-test start hands the engine: the game's callback and pointer, freed by the trampoline.
struct TestCallbackRecord {
    ZEL_TestCallback callback;
    void* user;
};

// A test's completion, taken from its engine under the client's hold and called after it.
struct GameCompletion {
    ZEL_TestCallback callback;
    ZEL_Error result;
    void* user;
    TestCallbackGate::RoomKey room = 0;
};

// Where the trampoline puts completions while DoCallbacks runs the engines' queues on this thread.
thread_local std::vector<GameCompletion>* t_takenCompletions = nullptr;

// Points the trampoline of this thread at a list for the life of the object, and back where it pointed.
class TakeCompletionsInto {
public:
    explicit TakeCompletionsInto(std::vector<GameCompletion>& list) : previous_(t_takenCompletions) {
        t_takenCompletions = &list;
    }
    ~TakeCompletionsInto() { t_takenCompletions = previous_; }
    TakeCompletionsInto(const TakeCompletionsInto&) = delete;
    TakeCompletionsInto& operator=(const TakeCompletionsInto&) = delete;

private:
    std::vector<GameCompletion>* previous_;
};

// Runs where the engine runs its deferred callbacks: inside DoCallbacks, on the game's thread, which holds a
// unit and the room's lock then. The game's callback is only taken here, so that it runs with neither held.
// Anywhere else no room could vouch for it, so it is dropped with its record.
void TestCallbackTrampoline(int32_t result, void* user) {
    const std::unique_ptr<TestCallbackRecord> record(static_cast<TestCallbackRecord*>(user));
    if (record->callback == nullptr || t_takenCompletions == nullptr) return;
    t_takenCompletions->push_back(GameCompletion{record->callback, MapIceError(result), record->user});
}

// The game's render types go to the engine as they are.
static_assert(int32_t{ZEL_RENDER_MONO} == RENDER_MONO && int32_t{ZEL_RENDER_51} == RENDER_51 &&
              int32_t{ZEL_RENDER_HEADPHONE} == RENDER_HEADPHONE &&
              int32_t{ZEL_RENDER_VIRTUAL_SPEAKER} == RENDER_VIRTUAL_SPEAKER && int32_t{ZEL_RENDER_71} == RENDER_71);

// Reports a failed engine call and gives its code.
ZEL_Error Reported(Logger& log, const char* label, ICEError error) {
    ReportIceError(log, label, error);
    return MapIceError(error);
}

}  // namespace

ZEL_Error ZEL_client::ListDevices(uint32_t typeBit, void* array, size_t stride, uint32_t* count, const char* label) {
    SharedApiHold units(*api_semaphore);
    if (client_data.state != kInitialised) return ZEL_NOT_INITIALISED;
    if (count == nullptr) return ZEL_NULL_PARAMETER;

    // Devices can appear between asking for the count and asking for the list: ask again until it fits.
    std::vector<DeviceInfo> devices;
    unsigned listed = 0;
    ICEError answer = engines_.GetDeviceList(nullptr, &listed);
    while (answer == ICE_DATA_TOO_BIG) {
        // Never a null buffer here, which would be answered with 19 again even for an empty list.
        devices.assign(std::max(listed, 1u), DeviceInfo{});
        answer = engines_.GetDeviceList(devices.data(), &listed);
    }
    if (answer != ICE_NO_ERROR) return Reported(*log, label, answer);
    devices.resize(std::min<size_t>(listed, devices.size()));

    uint32_t matching = 0;
    for (const DeviceInfo& device : devices) {
        if (device.type & typeBit) ++matching;
    }
    if (array == nullptr || *count < matching) {
        *count = matching;
        return ZEL_ARRAY_TOO_SMALL;
    }
    auto* record = static_cast<uint8_t*>(array);
    for (const DeviceInfo& device : devices) {
        if (!(device.type & typeBit)) continue;
        if (typeBit == kDeviceTypeCapture) {
            ToInputDeviceInfo(device, reinterpret_cast<ZEL_InputDeviceInfo*>(record));
        } else {
            ToOutputDeviceInfo(device, reinterpret_cast<ZEL_OutputDeviceInfo*>(record));
        }
        record += stride;
    }
    *count = matching;
    return ZEL_NO_ERROR;
}

ZEL_Error ZEL_client::GetAvailableInputDevices(ZEL_InputDeviceInfo* array, uint32_t* count) {
    return ListDevices(kDeviceTypeCapture, array, sizeof(ZEL_InputDeviceInfo), count,
                       "GetAvailableInputDevices:ice->GetDeviceList");
}

ZEL_Error ZEL_client::GetAvailableOutputDevices(ZEL_OutputDeviceInfo* array, uint32_t* count) {
    return ListDevices(kDeviceTypeOutput, array, sizeof(ZEL_OutputDeviceInfo), count,
                       "GetAvailableOutputDevices:ice->GetDeviceList");
}

ZEL_Error ZEL_client::GetCurrentInputDevice(ZEL_InputDeviceInfo* out) {
    constexpr const char* kLabel = "GetCurrentInputDevice:ice->GetCaptureDevice";
    SharedApiHold units(*api_semaphore);
    if (client_data.state != kInitialised) return ZEL_NOT_INITIALISED;
    if (out == nullptr) return ZEL_NULL_PARAMETER;
    std::memset(out, 0, sizeof *out);

    // The lowest room's engine is asked without its lock (the engine guards its own state); with no room, a
    // temporary engine answers with the device manager's default.
    DeviceInfo info;
    ICEError answer;
    if (!client_data.rooms.empty()) {
        answer = client_data.rooms.begin()->second->ice->GetDevice(PATH_INPUT, &info, nullptr);
    } else {
        ICEClient* engine = engines_.Create();
        if (engine == nullptr) return Reported(*log, kLabel, ICE_ENGINE_CREATE_FAILED);
        answer = engine->GetDevice(PATH_INPUT, &info, nullptr);
        engines_.Destroy(engine);
    }
    if (answer != ICE_NO_ERROR) return Reported(*log, kLabel, answer);
    ToInputDeviceInfo(info, out);
    return ZEL_NO_ERROR;
}

ZEL_Error ZEL_client::GetCurrentDevices(uint16_t roomId, ZEL_OutputDeviceInfo* out, int32_t* renderTypeOut) {
    const auto outGiven = [&]() -> ZEL_Error { return out == nullptr ? ZEL_NULL_PARAMETER : ZEL_NO_ERROR; };
    return WithRoom(roomId, outGiven, kNothingOnRoom, true, [&](WendRoom& room) -> ZEL_Error {
        std::memset(out, 0, sizeof *out);
        DeviceInfo info;
        int32_t inUse = 0;
        const ICEError answer = room.ice->GetDevice(PATH_SPATIAL, &info, &inUse);
        if (answer != ICE_NO_ERROR) return Reported(*log, "GetCurrentDevices:ice->GetOutputDevice", answer);
        ToOutputDeviceInfo(info, out);
        if (renderTypeOut != nullptr) {
            *renderTypeOut = inUse >= ZEL_RENDER_51 && inUse <= ZEL_RENDER_71 ? inUse : int32_t{ZEL_RENDER_MONO};
        }
        return ZEL_NO_ERROR;
    });
}

ZEL_Error ZEL_client::ConfigureAudioInput(ZEL_DeviceGUID device, uint32_t subdevice) {
    // Every unit excludes the worker and every other call, so the rooms' states are read without their locks.
    // Held for the scope: an engine call that throws must not leave the units taken.
    ExclusiveApiHold units(*api_semaphore);
    if (client_data.state != kInitialised) return ZEL_NOT_INITIALISED;
    const DeviceGUID guid = ToDeviceGUID(device);
    const auto sub = static_cast<int32_t>(subdevice);
    for (auto& [id, room] : client_data.rooms) {
        if (room->room_state == ROOM_STATE_FAILED) continue;
        ScopedLock hold(room->room_lock.get());
        const ICEError answer = room->ice->SetDevice(PATH_INPUT, guid, sub, 0);
        ReportIceError(*log, "ConfigureAudioInput:ice->SetDevice", answer);
        // A device that was found moved the room to a lane, the new one or its old one taken up again after a
        // refusal, which may have been made afresh with echo reduction on: it gets the game's setting. An unknown
        // device changes nothing.
        if (answer != ICE_INVALID_DEVICE) {
            ReportIceError(*log, "ConfigureAudioInput:ice->SetEchoSupression",
                           room->ice->SetEchoSupression(client_data.echo_reduction.load()));
        }
        // Rooms before this one keep the new device; this one, later ones and the client keep the old.
        if (answer != ICE_NO_ERROR) return MapIceError(answer);
        room->mic_id = guid;
        room->mic_sub_device = sub;
        room->mic_valid = true;
    }
    client_data.input_device_id = guid;
    client_data.input_sub_device = sub;
    client_data.have_input_device_id = true;
    return ZEL_NO_ERROR;
}

ZEL_Error ZEL_client::ConfigureRoomAudioOutput(uint16_t roomId, ZEL_DeviceGUID device, uint32_t subdevice,
                                               int32_t renderType) {
    return WithRoom(roomId, kNothingBefore, kNothingOnRoom, true, [&](WendRoom& room) -> ZEL_Error {
        if (renderType < ZEL_RENDER_MONO || renderType > ZEL_RENDER_71) {
            room.speaker_valid = false;
            return ZEL_RENDER_MODE_INVALID;
        }
        const DeviceGUID guid = ToDeviceGUID(device);
        const auto sub = static_cast<int32_t>(subdevice);
        const ICEError answer = room.ice->SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, guid, sub, renderType);
        ReportIceError(*log, "ConfigureRoomAudioOutput:ice->SetDevice", answer);
        if (answer == ICE_NO_ERROR) {
            room.speaker_id = guid;
            room.speaker_sub_device = sub;
            room.speaker_valid = true;
        }
        return MapIceError(answer);
    });
}

ZEL_Error ZEL_client::SetEchoReduction(bool on, const char* label) {
    SharedApiHold units(*api_semaphore);
    if (client_data.state != kInitialised) return ZEL_NOT_INITIALISED;
    client_data.echo_reduction = on;
    // The setting acts on the engine's input lane, which every engine recording from that device shares:
    // the first room that has not failed is enough.
    for (auto& [id, room] : client_data.rooms) {
        ICEError answer;
        {
            ScopedLock hold(room->room_lock.get());
            if (room->room_state == ROOM_STATE_FAILED) continue;
            answer = room->ice->SetEchoSupression(on);
        }
        return Reported(*log, label, answer);
    }
    return ZEL_NO_ERROR;
}

ZEL_Error ZEL_client::EnableEchoReduction() {
    return SetEchoReduction(true, "EnableEchoReduction:ice->SetEchoSupression");
}

ZEL_Error ZEL_client::DisableEchoReduction() {
    return SetEchoReduction(false, "DisableEchoReduction:ice->SetEchoSupression");
}

ZEL_Error ZEL_client::StartAudioTest(uint16_t roomId, ZEL_TestCallback callback, void* user, bool inputTest) {
    return WithRoom(roomId, kNothingBefore, kNothingOnRoom, true, [&](WendRoom& room) -> ZEL_Error {
        auto record = std::make_unique<TestCallbackRecord>(TestCallbackRecord{callback, user});
        const ICEError answer =
            inputTest ? room.ice->StartMicTestPhase2(0, PATH_SPATIAL, &TestCallbackTrampoline, record.get())
                      : room.ice->StartSpkTest(0, PATH_SPATIAL, &TestCallbackTrampoline, record.get());
        ReportIceError(*log,
                       inputTest ? "StartRoomAudioInputTest_Play:ice->StartMicTestPhase2"
                                 : "StartRoomAudioOutputTest:ice->StartSpkTest",
                       answer);
        // A started test's engine owns the record until the trampoline frees it; a refused one never calls it.
        if (answer == ICE_NO_ERROR) record.release();
        return MapIceError(answer);
    });
}

ZEL_Error ZEL_client::StartRoomAudioOutputTest(uint16_t roomId, ZEL_TestCallback callback, void* user) {
    return StartAudioTest(roomId, callback, user, false);
}

ZEL_Error ZEL_client::StartRoomAudioInputTest_Play(uint16_t roomId, ZEL_TestCallback callback, void* user) {
    return StartAudioTest(roomId, callback, user, true);
}

ZEL_Error ZEL_client::StartRoomAudioInputTest_Rec(uint16_t roomId) {
    return WithRoom(roomId, kNothingBefore, kNothingOnRoom, true, [&](WendRoom& room) -> ZEL_Error {
        return Reported(*log, "StartRoomAudioInputTest_Rec:ice->StartMicTestPhase1", room.ice->StartMicTestPhase1());
    });
}

ZEL_Error ZEL_client::StopAudioTest(uint16_t roomId, bool inputTest) {
    // A failed room's test is stopped all the same.
    return WithRoom(roomId, kNothingBefore, kNothingOnRoom, false, [&](WendRoom& room) -> ZEL_Error {
        const ICEError answer = inputTest ? room.ice->StopMicTest() : room.ice->StopTestOutput();
        if (room.room_state == ROOM_STATE_FAILED) return ZEL_ROOM_FAILED;
        return Reported(*log,
                        inputTest ? "StopRoomAudioInputTest:ice->StopMicTest"
                                  : "StopRoomAudioOutputTest:ice->StopSpkTest",
                        answer);
    });
}

ZEL_Error ZEL_client::StopRoomAudioOutputTest(uint16_t roomId) { return StopAudioTest(roomId, false); }

ZEL_Error ZEL_client::StopRoomAudioInputTest(uint16_t roomId) { return StopAudioTest(roomId, true); }

ZEL_Error ZEL_client::DoCallbacks() {
    // The game's callbacks run after the unit and the room locks are let go, so that a callback may call any
    // export: one waiting for every unit (another thread's join, say) would otherwise wait for the unit this
    // thread holds, while the callback's own call waited behind it.
    std::vector<GameCompletion> completions;
    {
        SharedApiHold units(*api_semaphore);
        if (client_data.state != kInitialised) return ZEL_NOT_INITIALISED;
        const TakeCompletionsInto take(completions);
        // Failed rooms included: their engines may still hold a test's completion.
        for (auto& [id, room] : client_data.rooms) {
            if (room->ice == nullptr) continue;
            const size_t before = completions.size();
            {
                ScopedLock hold(room->room_lock.get());
                room->ice->DoCallbacks();
            }
            for (size_t i = before; i < completions.size(); ++i) completions[i].room = room->callback_key;
        }
        game_event_set.store(false);
        game_event->Reset();
    }
    // A room left since, by a callback before or by another thread, has its callbacks dropped: the game may have
    // freed what they use once the leave returned.
    for (const GameCompletion& completion : completions) {
        const TestCallbackGate::Call call(callbacks_, completion.room);
        if (call.admitted()) completion.callback(completion.result, completion.user);
    }
    return ZEL_NO_ERROR;
}

void ZEL_client::EndRoomTests(WendRoom& room) {
    // The engine would drop the completions of the tests it stops as it goes, and with them the records of
    // the game's callbacks: stop the tests now and take the completions, freeing the records. The room is
    // gone by the time the game could hear of them, so their callbacks are not called.
    std::vector<GameCompletion> dropped;
    const TakeCompletionsInto take(dropped);
    room.ice->StopTestOutput();
    room.ice->StopMicTest();
    room.ice->DoCallbacks();
}

ZEL_Error ZEL_client::GetEventHandle(platform::NativeHandle* out) {
    SharedApiHold units(*api_semaphore);
    if (client_data.state != kInitialised) return ZEL_NOT_INITIALISED;
    if (out == nullptr) return ZEL_NULL_PARAMETER;
    *out = game_event->GetHandle();
    return ZEL_NO_ERROR;
}
