#pragma once
// The free functions through which the rooms layer reaches the client engines' process-wide managers: the
// device manager, the echo-reference hub and the tick manager (created together at initialisation and
// destroyed together at shutdown), and the fake-device registry, made at load and never destroyed.

#include "engine/device_identity.h"
#include "engine/ice_error.h"

#include <cstdint>

struct sockaddr_in;
class EchoReferenceHub;
class ICEClient;
class TickManager;

namespace WendClientPrivate {
class DeviceManagerImpl;
class FakeDeviceManagerImpl;
}  // namespace WendClientPrivate

inline constexpr const char* kLibraryVersion = "1.3.0";

// false, changing nothing, when the managers exist already.
bool CreateGlobalManagers();
// 0, or 4 when the managers exist already.
ICEError ICEClient_InitSystem();
// Destroys the managers; nothing when they do not exist. The client engines still alive are cleaned up and
// deleted first, and the deletions they hand to the tick manager run while the device manager still exists.
void ICEClient_ShutdownSystem();

// A new client engine, neither configured nor started; null while not initialised.
ICEClient* CreateICEClient();
// Cleans the client engine up and deletes it; nothing for null. Takes only what CreateICEClient made.
void DestroyICEClient(ICEClient* client);
// Cleans up and deletes every client engine still registered with the device manager.
void DestroyRemainingICEClients();

// The managers of the process, null while not initialised.
WendClientPrivate::DeviceManagerImpl* GlobalDeviceManager();
EchoReferenceHub* GlobalEchoReferenceHub();
TickManager* GlobalTickManager();
// The fake-device registry, installed with SetFakeDeviceManager at load and never destroyed.
WendClientPrivate::FakeDeviceManagerImpl& GlobalFakeDeviceManager();

// The fixed text of a code; "Undefined error" for any other value.
const char* ICEClient_ErrorText(int code);
// Switches the tick manager's autoticker on for good. 0.
int32_t ICEClient_StartAutoTicker();
// The device list of the process's device manager; 38 while not initialised.
ICEError ICEClient_GetDeviceList(DeviceInfo* array, unsigned* count);

ICEError ICEClient_CreateFakeFileInputDevice(DeviceGUID* out, const char* name, const char* path, int playCount);
ICEError ICEClient_CreateFakeFileOutputDevice(DeviceGUID* out, const char* name, const char* path, int maxSize,
                                              bool recordSilence, int periodMs);
ICEError ICEClient_CreateFakeNULLDevice(DeviceGUID* out, const char* name, bool input);
ICEError ICEClient_DestroyFakeDevice(DeviceGUID guid);

// A zeroed IPv4 socket address: the port converted to network order, the address word stored as given
// (already in network order).
sockaddr_in* MakeSockAddr(sockaddr_in* out, uint32_t address, uint16_t port);
