#pragma once
// What the fake devices (silent source and sink, AU file reader and writer) need of the process-wide registry
// of fake-device definitions, and the definitions themselves. The registry lives above this folder and
// implements FakeDeviceManager; it installs itself with SetFakeDeviceManager.

#include "audio/devices/device_types.h"
#include "foundation/log_level.h"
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

// True, after the DEBUG line "<operation> : Returning error as device was removed from the system.
// <label>: <text>", when the registry no longer holds the input (or output) definition of that identifier.
bool FakeDefinitionGone(bool input, const DeviceGUID& guid, const char* logTag, const char* operation,
                        const char* label, const std::string& text);

// Copies the definition of the fake device `other` (of class Device, with the identifier tag expected) into
// *definition. False, after a CRITICAL internal-error line, for a device of another kind.
template <class Device, class Base, class Def>
bool CopyFakeDefinition(const Base& other, uint32_t expectedTag, const char* logTag, Def* definition) {
    const uint32_t tag = other.GetGuid().Tag();
    if (tag != expectedTag) {
        FakeLog(CRITICAL, logTag, "Internal error: Instance: %d not expected type: %d", int32_t(tag), int32_t(expectedTag));
        return false;
    }
    if (const auto* source = dynamic_cast<const Device*>(&other)) {
        *definition = source->Definition();
    } else {
        definition->name = other.GetName();
    }
    definition->guid = other.GetGuid();
    return true;
}
