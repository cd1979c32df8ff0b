#pragma once
// What the fake devices (silent source and sink, AU file reader and writer) need of the process-wide registry
// of fake-device definitions, and the definitions themselves. The registry lives above this folder and
// implements FakeDeviceManager; it installs itself with SetFakeDeviceManager.

#include "audio/device_types.h"
#include "foundation/printf_format.h"

#include <cstdint>
#include <memory>
#include <string>

class Logger;

struct FakeDeviceDef {
    DeviceGUID guid;
    std::string name;
};

struct FileInputDeviceDef : FakeDeviceDef {
    std::string path;
    int32_t playCount = -1;  // negative: endless
};

struct FileOutputDeviceDef : FakeDeviceDef {
    std::string path;
    int32_t maxSize = -1;  // bytes with the header; negative: no limit
    bool recordSilence = false;
    int32_t latencyMs = 20;
    int32_t reserved = 2000;  // kept with the definition, not used by the device
};

// The tag followed by the SHA-1 digest of the name.
DeviceGUID MakeFakeDeviceGuid(const char (&tag)[5], const std::string& name);

class FakeDeviceManager {
public:
    virtual ~FakeDeviceManager() = default;
    // The logger every fake device writes through; null while none is set (nothing is written then).
    virtual std::shared_ptr<Logger> GetLogger() = 0;
    // Whether a definition with that identifier is registered (under the registry's lock).
    virtual bool FindInputDef(const DeviceGUID& guid) = 0;
    virtual bool FindOutputDef(const DeviceGUID& guid) = 0;
    // Whether a file input or file output definition names that file.
    virtual bool FindFileInputDef(const std::string& path) = 0;
    virtual bool FindFileOutputDef(const std::string& path) = 0;
};

// The registry of the process, or null (every definition then counts as removed).
FakeDeviceManager* GetFakeDeviceManager();
void SetFakeDeviceManager(FakeDeviceManager* manager);

// Writes through the registry's logger when there is one.
void FakeLog(int32_t level, const char* tag, const char* format, ...) ZEL_PRINTF_FORMAT(3, 4);
