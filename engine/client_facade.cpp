#include "engine/client_facade.h"

#include "audio/echo_reference_hub.h"
#include "engine/device_manager.h"
#include "engine/fake_device_registry.h"
#include "foundation/tick_manager.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace {

using WendClientPrivate::DeviceManagerImpl;
using WendClientPrivate::FakeDeviceManagerImpl;

// Built at load time, so it is destroyed after everything built on first use (the rooms layer's client
// among them), which may still release fake devices while it goes.
struct ProcessFakeDevices {
    ProcessFakeDevices() { SetFakeDeviceManager(&registry); }
    ~ProcessFakeDevices() { SetFakeDeviceManager(nullptr); }
    FakeDeviceManagerImpl registry;
};
ProcessFakeDevices g_fakeDevices;

DeviceManagerImpl* g_deviceManager = nullptr;
EchoReferenceHub* g_echoHub = nullptr;
TickManager* g_tickManager = nullptr;

}  // namespace

bool CreateGlobalManagers() {
    if (g_deviceManager) return false;
    g_tickManager = new TickManager();
    g_deviceManager = new DeviceManagerImpl(&g_fakeDevices.registry, g_tickManager);
    SetDeviceStateMaps(&g_deviceManager->StateMaps());
    g_echoHub = new EchoReferenceHub();
    SetEchoReferenceHub(g_echoHub);
    return true;
}

ICEError ICEClient_InitSystem() { return CreateGlobalManagers() ? ICE_NO_ERROR : ICE_ALREADY_INITIALISED; }

void ICEClient_ShutdownSystem() {
    if (!g_deviceManager) return;
    SetDeviceStateMaps(nullptr);
    delete g_deviceManager;
    g_deviceManager = nullptr;
    SetEchoReferenceHub(nullptr);
    delete g_echoHub;
    g_echoHub = nullptr;
    delete g_tickManager;
    g_tickManager = nullptr;
}

DeviceManagerImpl* GlobalDeviceManager() { return g_deviceManager; }
EchoReferenceHub* GlobalEchoReferenceHub() { return g_echoHub; }
TickManager* GlobalTickManager() { return g_tickManager; }
FakeDeviceManagerImpl& GlobalFakeDeviceManager() { return g_fakeDevices.registry; }

const char* ICEClient_ErrorText(int code) { return ICEErrorText(code); }

int32_t ICEClient_StartAutoTicker() {
    if (g_tickManager) g_tickManager->EnableAutoticker();
    return 0;
}

ICEError ICEClient_GetDeviceList(DeviceInfo* array, unsigned* count) {
    if (!g_deviceManager) return ICE_PLATFORM_NOT_INITED;
    return WendClientPrivate::ICEClient_GetDeviceList(*g_deviceManager, array, count);
}

ICEError ICEClient_CreateFakeFileInputDevice(DeviceGUID* out, const char* name, const char* path, int playCount) {
    return g_fakeDevices.registry.AddFileInputDevice(out, name, path, playCount);
}

ICEError ICEClient_CreateFakeFileOutputDevice(DeviceGUID* out, const char* name, const char* path, int maxSize,
                                              bool recordSilence, int periodMs) {
    return g_fakeDevices.registry.AddFileOutputDevice(out, name, path, maxSize, recordSilence, periodMs);
}

ICEError ICEClient_CreateFakeNULLDevice(DeviceGUID* out, const char* name, bool input) {
    return g_fakeDevices.registry.AddNullDevice(out, name, input);
}

ICEError ICEClient_DestroyFakeDevice(DeviceGUID guid) { return g_fakeDevices.registry.RemoveDevice(guid); }

sockaddr_in* MakeSockAddr(sockaddr_in* out, uint32_t address, uint16_t port) {
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    out->sin_addr.s_addr = address;
    return out;
}
