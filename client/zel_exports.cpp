// The exported functions of the lifecycle, rooms, complaints, the version and the fake devices.

#include "client/client_text.h"
#include "client/device_records.h"
#include "client/export_call.h"
#include "engine/client_facade.h"
#include "foundation/log_text.h"

namespace {

// The fake-device manager's answer as a result, with the identifier it wrote copied to the game's record
// (it writes one for a duplicate too) and logged after a success.
ZEL_Error FinishFakeDevice(ZEL_client& client, const char* tag, ICEError answer, const DeviceGUID& written,
                           ZEL_DeviceGUID* out) {
    *out = ToZelDeviceGUID(written);
    // Logging happens only on success. On failure the identifier was still copied back above. The
    // ICE answer is mapped to the game's error code.
    if (answer == ICE_NO_ERROR) client.LogCall(tag, "Result GUID %s", DeviceGUIDToString(written).c_str());
    return MapIceError(answer);
}

// Shared by the two NULL-device exports. input is true for the input device and false for the
// output device, and tag names the export in every log line.
ZEL_Error CreateFakeNullDevice(const char* tag, ZEL_DeviceGUID* out, const char* name, bool input) {
    ZEL_client& client = ZEL_client::Instance();
    // The name is logged before the null check, so a call rejected for null parameters still
    // leaves its arguments in the log.
    client.LogCall(tag, "Name %s", LogText(name).c_str());
    return RunLogged(client, tag, [&] {
        // The null check runs inside RunLogged, so this rejection goes through the same path as
        // the manager's own failures.
        if (out == nullptr || name == nullptr) return ZEL_Error{ZEL_NULL_PARAMETER};
        // The game's record is converted and handed to the manager as its starting value. Whatever
        // the manager writes back is returned through FinishFakeDevice.
        DeviceGUID written = ToDeviceGUID(*out);
        const ICEError answer = ICEClient_CreateFakeNULLDevice(&written, name, input);
        return FinishFakeDevice(client, tag, answer, written, out);
    });
}

}  // namespace

extern "C" {

// The lifecycle, room and complaint exports write no LogCall line of their own and pass through
// ContainFailure rather than RunLogged. Their work is done by the client's Run methods.
ZEL_Error ZEL_Initialise(const ZEL_Config* config, const char* app_version) {
    ZEL_client& client = ZEL_client::Instance();
    return ContainFailure(client, "ZEL_Initialise", [&] { return client.RunInitialise(config, app_version); });
}

ZEL_Error ZEL_Shutdown(void) {
    ZEL_client& client = ZEL_client::Instance();
    return ContainFailure(client, "ZEL_Shutdown", [&] { return client.RunShutdown(); });
}

ZEL_Error ZEL_JoinRoom(const char* token, uint64_t game_player_id, const char* player_name, uint16_t audio_port,
                       uint16_t* room_id_out) {
    ZEL_client& client = ZEL_client::Instance();
    return ContainFailure(client, "ZEL_JoinRoom", [&] {
        return client.RunJoinRoom(token, game_player_id, player_name, audio_port, room_id_out);
    });
}

ZEL_Error ZEL_LeaveRoom(uint16_t room_id) {
    ZEL_client& client = ZEL_client::Instance();
    return ContainFailure(client, "ZEL_LeaveRoom", [&] { return client.RunLeaveRoom(room_id); });
}

const char* ZEL_GetVersion(void) {
    // The result of Instance() is discarded. The string returned is the static kDllVersion, the
    // same whatever state the client is in.
    ZEL_client::Instance();
    return ZEL_client::kDllVersion;
}

ZEL_Error ZEL_CreateFakeFileInputDevice(ZEL_DeviceGUID* out, const char* file) {
    constexpr const char* kTag = "ZEL_CreateFakeFileInputDevice";
    ZEL_client& client = ZEL_client::Instance();
    client.LogCall(kTag, "File %s", LogText(file).c_str());
    return RunLogged(client, kTag, [&] {
        if (out == nullptr || file == nullptr) return ZEL_Error{ZEL_NULL_PARAMETER};
        DeviceGUID written = ToDeviceGUID(*out);
        // Without a name the file path names the device; it plays the file over and over.
        const ICEError answer = ICEClient_CreateFakeFileInputDevice(&written, nullptr, file, -1);
        return FinishFakeDevice(client, kTag, answer, written, out);
    });
}

ZEL_Error ZEL_CreateFakeFileOutputDevice(ZEL_DeviceGUID* out, const char* file, int32_t max_size,
                                         int32_t record_silence) {
    constexpr const char* kTag = "ZEL_CreateFakeFileOutputDevice";
    ZEL_client& client = ZEL_client::Instance();
    // max_size is cast to long to match %ld, since int32_t need not be long on every platform.
    client.LogCall(kTag, "File %s, max size %ld, record silence %d", LogText(file).c_str(),
                   static_cast<long>(max_size), record_silence);
    return RunLogged(client, kTag, [&] {
        if (out == nullptr || file == nullptr) return ZEL_Error{ZEL_NULL_PARAMETER};
        DeviceGUID written = ToDeviceGUID(*out);
        const ICEError answer =
            ICEClient_CreateFakeFileOutputDevice(&written, nullptr, file, max_size, record_silence != 0, -1);
        return FinishFakeDevice(client, kTag, answer, written, out);
    });
}

ZEL_Error ZEL_CreateFakeNULLInputDevice(ZEL_DeviceGUID* out, const char* name) {
    return CreateFakeNullDevice("ZEL_CreateFakeNULLInputDevice", out, name, true);
}

ZEL_Error ZEL_CreateFakeNULLOutputDevice(ZEL_DeviceGUID* out, const char* name) {
    return CreateFakeNullDevice("ZEL_CreateFakeNULLOutputDevice", out, name, false);
}

ZEL_Error ZEL_DestroyFakeDevice(ZEL_DeviceGUID device) {
    constexpr const char* kTag = "ZEL_DestroyFakeDevice";
    ZEL_client& client = ZEL_client::Instance();
    // Converted once and captured by reference, so the logged identifier and the one destroyed are
    // the same value.
    const DeviceGUID guid = ToDeviceGUID(device);
    client.LogCall(kTag, "Device %s", LogText(DeviceGUIDToString(guid).c_str()).c_str());
    return RunLogged(client, kTag, [&] { return MapIceError(ICEClient_DestroyFakeDevice(guid)); });
}

}  // extern "C"

// Defined after the extern "C" block, so its linkage comes from its declaration in the included
// headers.
ZEL_Error ZEL_ComplaintRequest(uint16_t room_id, int32_t has_complainee, uint64_t complainee_id, const char* text1,
                               const char* text2, const char* text3) {
    ZEL_client& client = ZEL_client::Instance();
    return ContainFailure(client, "ZEL_ComplaintRequest", [&] {
        return client.RunComplaintRequest(room_id, has_complainee, complainee_id, text1, text2, text3);
    });
}
