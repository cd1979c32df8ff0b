#include "engine/client_facade.h"

#include "audio/lanes/echo_reference_hub.h"
#include "engine/device_manager.h"
#include "engine/fake_device_registry.h"
#include "engine/ice_client_impl.h"
#include "foundation/tick_manager.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <new>

namespace {

using WendClientPrivate::DeviceManagerImpl;
using WendClientPrivate::FakeDeviceManagerImpl;

// Built when the library is loaded, so that it is installed before any fake device asks for it.
[[maybe_unused]] const FakeDeviceManagerImpl& g_builtAtLoad = GlobalFakeDeviceManager();

DeviceManagerImpl* g_deviceManager = nullptr;
EchoReferenceHub* g_echoHub = nullptr;
TickManager* g_tickManager = nullptr;

}  // namespace

bool CreateGlobalManagers() {
    if (g_deviceManager) return false;
    g_tickManager = new TickManager();
    g_deviceManager = new DeviceManagerImpl(&GlobalFakeDeviceManager(), g_tickManager);
    SetDeviceStateMaps(&g_deviceManager->StateMaps());
    g_echoHub = new EchoReferenceHub();
    SetEchoReferenceHub(g_echoHub);
    return true;
}

ICEError ICEClient_InitSystem() { return CreateGlobalManagers() ? ICE_NO_ERROR : ICE_ALREADY_INITIALISED; }

void ICEClient_ShutdownSystem() {
    if (!g_deviceManager) return;
    DestroyRemainingICEClients();
    // The tick manager goes before the device manager. Deleting it joins the autoticker, so no tick is still
    // running on the device manager (unregistering its capture tick does not wait for a run in progress), and
    // runs the deletions the client engines handed it (their audio engines, loggers and sockets) while the
    // devices they used still exist. No client engine is registered now, so the device manager no longer
    // calls the tick manager.
    delete g_tickManager;
    g_tickManager = nullptr;
    SetDeviceStateMaps(nullptr);
    delete g_deviceManager;
    g_deviceManager = nullptr;
    SetEchoReferenceHub(nullptr);
    delete g_echoHub;
    g_echoHub = nullptr;
}

ICEClient* CreateICEClient() {
    if (!g_deviceManager) return nullptr;
    try {
        return new WendClientPrivate::ICEClientImpl();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void DestroyICEClient(ICEClient* client) {
    if (!client) return;
    // Every client engine handed out is made by CreateICEClient.
    auto* common = static_cast<WendClientPrivate::ICEClientCommon*>(client);
    common->Cleanup();
    delete common;
}

void DestroyRemainingICEClients() {
    if (!g_deviceManager) return;
    // A client engine registers itself (as its ICEClientCommon) and its deletion deregisters it.
    while (const void* first = g_deviceManager->FirstClient()) {
        auto* client = static_cast<WendClientPrivate::ICEClientCommon*>(const_cast<void*>(first));
        client->Cleanup();
        delete client;
    }
}

DeviceManagerImpl* GlobalDeviceManager() { return g_deviceManager; }
EchoReferenceHub* GlobalEchoReferenceHub() { return g_echoHub; }
TickManager* GlobalTickManager() { return g_tickManager; }
FakeDeviceManagerImpl& GlobalFakeDeviceManager() {
    // Never destroyed: the fake-device exports need no lock and no initialisation, so a game thread may call
    // them while the process exits.
    static FakeDeviceManagerImpl& registry = []() -> FakeDeviceManagerImpl& {
        auto* made = new FakeDeviceManagerImpl();
        SetFakeDeviceManager(made);
        return *made;
    }();
    return registry;
}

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
    return GlobalFakeDeviceManager().AddFileInputDevice(out, name, path, playCount);
}

ICEError ICEClient_CreateFakeFileOutputDevice(DeviceGUID* out, const char* name, const char* path, int maxSize,
                                              bool recordSilence, int periodMs) {
    return GlobalFakeDeviceManager().AddFileOutputDevice(out, name, path, maxSize, recordSilence, periodMs);
}

ICEError ICEClient_CreateFakeNULLDevice(DeviceGUID* out, const char* name, bool input) {
    return GlobalFakeDeviceManager().AddNullDevice(out, name, input);
}

ICEError ICEClient_DestroyFakeDevice(DeviceGUID guid) { return GlobalFakeDeviceManager().RemoveDevice(guid); }

sockaddr_in* MakeSockAddr(sockaddr_in* out, uint32_t address, uint16_t port) {
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    out->sin_addr.s_addr = address;
    return out;
}
