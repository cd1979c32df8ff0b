// The exported device, echo-reduction, audio-test and callback functions.

#include "client/device_records.h"
#include "client/export_call.h"
#include "foundation/log_text.h"

extern "C" {

ZEL_Error ZEL_GetAvailableInputDevices(ZEL_InputDeviceInfo* array, uint32_t* count) {
    ZEL_client& client = ZEL_client::Instance();
    // The count is an in/out value holding the array's capacity on entry. A null count logs as 0
    // instead of being read here.
    client.LogCall("ZEL_GetAvailableInputDevices", "array_size %u", count != nullptr ? *count : 0u);
    // Both the array and the count pointer go to the client untouched, so filling them and any
    // null handling happen there.
    return RunLogged(client, "ZEL_GetAvailableInputDevices",
                     [&] { return client.GetAvailableInputDevices(array, count); });
}

// Mirrors the input listing, with ZEL_OutputDeviceInfo records.
ZEL_Error ZEL_GetAvailableOutputDevices(ZEL_OutputDeviceInfo* array, uint32_t* count) {
    ZEL_client& client = ZEL_client::Instance();
    client.LogCall("ZEL_GetAvailableOutputDevices", "array_size %u", count != nullptr ? *count : 0u);
    return RunLogged(client, "ZEL_GetAvailableOutputDevices",
                     [&] { return client.GetAvailableOutputDevices(array, count); });
}

ZEL_Error ZEL_GetCurrentInputDevice(ZEL_InputDeviceInfo* out) {
    ZEL_client& client = ZEL_client::Instance();
    // With no arguments to report, a single space is logged through the "%s" format.
    client.LogCall("ZEL_GetCurrentInputDevice", "%s", " ");
    return RunLogged(client, "ZEL_GetCurrentInputDevice", [&] { return client.GetCurrentInputDevice(out); });
}

// The device info and the render type are both written by the client's GetCurrentDevices for the
// given room.
ZEL_Error ZEL_GetCurrentOutputDevice(uint16_t room_id, ZEL_OutputDeviceInfo* out, int32_t* render_type_out) {
    ZEL_client& client = ZEL_client::Instance();
    client.LogCall("ZEL_GetCurrentOutputDevice", "Room %u", room_id);
    return RunLogged(client, "ZEL_GetCurrentOutputDevice",
                     [&] { return client.GetCurrentDevices(room_id, out, render_type_out); });
}

ZEL_Error ZEL_ConfigureAudioInput(ZEL_DeviceGUID device, uint32_t subdevice) {
    ZEL_client& client = ZEL_client::Instance();
    // The converted identifier serves only the log line. ConfigureAudioInput receives the caller's
    // ZEL_DeviceGUID as given.
    const DeviceGUID guid = ToDeviceGUID(device);
    client.LogCall("ZEL_ConfigureAudioInput", "Device %s:%u", LogText(DeviceGUIDToString(guid).c_str()).c_str(),
                   subdevice);
    return RunLogged(client, "ZEL_ConfigureAudioInput", [&] { return client.ConfigureAudioInput(device, subdevice); });
}

ZEL_Error ZEL_ConfigureRoomAudioOutput(uint16_t room_id, ZEL_DeviceGUID device, uint32_t subdevice,
                                       int32_t render_type) {
    ZEL_client& client = ZEL_client::Instance();
    // As for input, guid is built only for logging, and the original device value is what the
    // client configures.
    const DeviceGUID guid = ToDeviceGUID(device);
    client.LogCall("ZEL_ConfigureRoomAudioOutput", "Room %u, Device %s:%u, %d", room_id,
                   LogText(DeviceGUIDToString(guid).c_str()).c_str(), subdevice, render_type);
    return RunLogged(client, "ZEL_ConfigureRoomAudioOutput",
                     [&] { return client.ConfigureRoomAudioOutput(room_id, device, subdevice, render_type); });
}

ZEL_Error ZEL_EnableEchoReduction(void) {
    ZEL_client& client = ZEL_client::Instance();
    client.LogCall("ZEL_EnableEchoReduction", "%s", " ");
    return RunLogged(client, "ZEL_EnableEchoReduction", [&] { return client.EnableEchoReduction(); });
}

ZEL_Error ZEL_DisableEchoReduction(void) {
    ZEL_client& client = ZEL_client::Instance();
    client.LogCall("ZEL_DisableEchoReduction", "%s", " ");
    return RunLogged(client, "ZEL_DisableEchoReduction", [&] { return client.DisableEchoReduction(); });
}

// callback and user go to the client as a pair. This export neither checks nor calls them.
ZEL_Error ZEL_StartRoomAudioOutputTest(uint16_t room_id, ZEL_TestCallback callback, void* user) {
    ZEL_client& client = ZEL_client::Instance();
    client.LogCall("ZEL_StartRoomAudioOutputTest", "Room %u", room_id);
    return RunLogged(client, "ZEL_StartRoomAudioOutputTest",
                     [&] { return client.StartRoomAudioOutputTest(room_id, callback, user); });
}

ZEL_Error ZEL_StopRoomAudioOutputTest(uint16_t room_id) {
    ZEL_client& client = ZEL_client::Instance();
    client.LogCall("ZEL_StopRoomAudioOutputTest", "Room %u", room_id);
    return RunLogged(client, "ZEL_StopRoomAudioOutputTest", [&] { return client.StopRoomAudioOutputTest(room_id); });
}

// The input test has two start exports: this recording one and ZEL_StartRoomAudioInputTest_Play,
// which takes a callback. It has one stop export for the room.
ZEL_Error ZEL_StartRoomAudioInputTest_Rec(uint16_t room_id) {
    ZEL_client& client = ZEL_client::Instance();
    client.LogCall("ZEL_StartRoomAudioInputTest_Rec", "Room %u", room_id);
    return RunLogged(client, "ZEL_StartRoomAudioInputTest_Rec",
                     [&] { return client.StartRoomAudioInputTest_Rec(room_id); });
}

// The callback and user pointer are forwarded with the room id, as in the output test.
ZEL_Error ZEL_StartRoomAudioInputTest_Play(uint16_t room_id, ZEL_TestCallback callback, void* user) {
    ZEL_client& client = ZEL_client::Instance();
    client.LogCall("ZEL_StartRoomAudioInputTest_Play", "Room %u", room_id);
    return RunLogged(client, "ZEL_StartRoomAudioInputTest_Play",
                     [&] { return client.StartRoomAudioInputTest_Play(room_id, callback, user); });
}

ZEL_Error ZEL_StopRoomAudioInputTest(uint16_t room_id) {
    ZEL_client& client = ZEL_client::Instance();
    client.LogCall("ZEL_StopRoomAudioInputTest", "Room %u", room_id);
    return RunLogged(client, "ZEL_StopRoomAudioInputTest", [&] { return client.StopRoomAudioInputTest(room_id); });
}

// Logs on every call before handing control to the client's DoCallbacks.
ZEL_Error ZEL_DoCallbacks(void) {
    ZEL_client& client = ZEL_client::Instance();
    client.LogCall("ZEL_DoCallbacks", "%s", " ");
    return RunLogged(client, "ZEL_DoCallbacks", [&] { return client.DoCallbacks(); });
}

ZEL_Error ZEL_GetEventHandle(ZEL_EventHandle* out) {
    ZEL_client& client = ZEL_client::Instance();
    // The address of the out-pointer is logged, not the handle, since the handle is written only
    // inside GetEventHandle.
    client.LogCall("ZEL_GetEventHandle", "handle %p", static_cast<void*>(out));
    return RunLogged(client, "ZEL_GetEventHandle", [&] { return client.GetEventHandle(out); });
}

}  // extern "C"
