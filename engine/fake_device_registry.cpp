/*
 * Keeps fake-device definitions in an input and an output map keyed by guid, guarded by one
 * re-entrant lock, with an optional default per direction. Additions validate and insert under
 * that lock, and listings turn definitions into devices, reusing any device the host already holds
 * for a guid. Loggers live in a separate set under their own mutex. Logging takes a copy of the
 * current logger, so that mutex is never held while it writes.
 */
#include "engine/fake_device_registry.h"

#include "foundation/log_level.h"
#include "foundation/logger.h"

namespace WendClientPrivate {

namespace {
constexpr const char* kTag = "FakeDeviceManager";
}

FakeDeviceManagerImpl::FakeDeviceManagerImpl() {
    if (auto logger = GetLogger()) logger->Debug(kTag, "Creating FakeDeviceManager instance");
}

FakeDeviceManagerImpl::~FakeDeviceManagerImpl() {
    if (auto logger = GetLogger()) logger->Debug(kTag, "Destroying FakeDeviceManager instance");
    // Definitions are cleared under lock_ first, then the loggers under loggerMutex_; the two
    // locks are taken in this order here.
    ScopedLock hold(&lock_);
    inputs_.clear();
    outputs_.clear();
    std::lock_guard<std::mutex> loggers(loggerMutex_);
    loggers_.clear();
    current_.reset();
}

void FakeDeviceManagerImpl::Log(const char* format, const DeviceGUID& guid) {
    // GetLogger releases its mutex before returning, though lock_ may still be held by the caller.
    if (auto logger = GetLogger()) {
        std::string text = DeviceGUIDToString(guid);
        logger->Log(DEBUG, kTag, format, text.c_str());
    }
}

template <class Device>
ICEError FakeDeviceManagerImpl::Add(std::unique_ptr<FakeDeviceDef<Device>> def, DefMap<Device>& map,
                                    DeviceGUID* out) {
    // Held by the caller: validation and insertion form one step.
    const EngineResult valid = def->Validate();
    // A refused definition is destroyed here and out stays untouched.
    if (valid != ENGINE_OK) {
        Log("Failed adding fake device as the definition validation failed for GUID: %s", def->guid);
        return EngineResultToICEError(uint32_t(valid));
    }
    const DeviceGUID guid = def->guid;
    // out is written before the duplicate check, so a caller whose definition clashes still learns
    // the guid already registered; the new definition is then destroyed and the old one kept.
    if (out) *out = guid;
    if (map.count(guid)) {
        Log("Failed adding fake device as a definition already exists with GUID: %s", guid);
        return ICE_GUID_NOT_UNIQUE;
    }
    map.emplace(guid, std::move(def));
    Log("Successfully added new fake device with GUID: %s", guid);
    return ICE_NO_ERROR;
}

ICEError FakeDeviceManagerImpl::AddFileInputDevice(DeviceGUID* out, const char* name, const char* path,
                                                   int playCount) {
    ScopedLock hold(&lock_);
    // A null path returns before any definition is built; a null name is allowed, and the path
    // then becomes the name.
    if (!path) return ICE_NULL_PARAMETER;
    return Add<InputDevice>(std::make_unique<FileInputDeviceDefImpl>(name, path, playCount), inputs_, out);
}

ICEError FakeDeviceManagerImpl::AddFileOutputDevice(DeviceGUID* out, const char* name, const char* path,
                                                    int maxSize, bool recordSilence, int periodMs) {
    ScopedLock hold(&lock_);
    if (!path) return ICE_NULL_PARAMETER;
    return Add<OutputDevice>(
        std::make_unique<FileOutputDeviceDefImpl>(name, path, maxSize, recordSilence, periodMs), outputs_, out);
}

ICEError FakeDeviceManagerImpl::AddNullDevice(DeviceGUID* out, const char* name, bool input) {
    ScopedLock hold(&lock_);
    // The null devices need a name because it is also the text their guid is hashed from.
    if (!name) return ICE_NULL_PARAMETER;
    if (input) return Add<InputDevice>(std::make_unique<NULLInputDeviceDef>(name), inputs_, out);
    return Add<OutputDevice>(std::make_unique<NULLOutputDeviceDef>(name), outputs_, out);
}

ICEError FakeDeviceManagerImpl::RemoveDevice(DeviceGUID guid) {
    ScopedLock hold(&lock_);
    auto remove = [&](auto& map, std::optional<DeviceGUID>& chosen) {
        auto found = map.find(guid);
        if (found == map.end()) return false;
        if (chosen == guid) chosen.reset();
        map.erase(found);
        Log("Removed fake device with GUID: %s", guid);
        return true;
    };
    // Inputs are searched first and outputs only when the guid is not an input; removing a default
    // leaves that direction with none.
    if (remove(inputs_, inputDefault_) || remove(outputs_, outputDefault_)) return ICE_NO_ERROR;
    return ICE_INVALID_DEVICE;
}

template <class Device, class Lookup>
std::optional<FakeDeviceList<Device>> FakeDeviceManagerImpl::List(DefMap<Device>& map,
                                                                  const std::optional<DeviceGUID>& chosen,
                                                                  Lookup lookup, FakeDeviceHost& host) {
    ScopedLock hold(&lock_);
    // No definitions gives nothing, but if every CreateDevice fails the result is an empty list.
    if (map.empty()) return std::nullopt;
    FakeDeviceList<Device> list;
    for (const auto& [guid, def] : map) {
        std::shared_ptr<Device> device = lookup(guid);
        // A new device takes the next id from the host; the counter advances even when creation
        // yields null.
        if (!device) device = ShareDevice(def->CreateDevice(host.NextDeviceId()));
        if (!device) continue;
        const bool isDefault = chosen == guid;
        // The flag is rewritten for every device, so a reused device that was default in an
        // earlier listing loses it.
        device->managerFlags[kSystemDefaultFlag] = isDefault ? 1 : 0;
        if (isDefault) {
            Log("Fake device with GUID: %s is the system default", guid);
            list.systemDefault = int(device->GetId());
        }
        // Devices are keyed by id; a reused device keeps the id it was created with.
        list.devices[int(device->GetId())] = std::move(device);
    }
    return list;
}

std::optional<FakeDeviceList<InputDevice>> FakeDeviceManagerImpl::GetInputDevices(FakeDeviceHost& host) {
    return List<InputDevice>(inputs_, inputDefault_, [&](const DeviceGUID& g) { return host.GetInputDevice(g); },
                             host);
}

std::optional<FakeDeviceList<OutputDevice>> FakeDeviceManagerImpl::GetOutputDevices(FakeDeviceHost& host) {
    return List<OutputDevice>(outputs_, outputDefault_,
                              [&](const DeviceGUID& g) { return host.GetOutputDevice(g); }, host);
}

ICEError FakeDeviceManagerImpl::SelectDefaultInput(const DeviceGUID& guid) {
    ScopedLock hold(&lock_);
    if (!inputs_.count(guid)) {
        // An unknown guid also clears the existing default, so a failed choice leaves the
        // direction without one.
        inputDefault_.reset();
        return ICE_INVALID_PARAMETER;
    }
    inputDefault_ = guid;
    return ICE_NO_ERROR;
}

ICEError FakeDeviceManagerImpl::SelectDefaultOutput(const DeviceGUID& guid) {
    ScopedLock hold(&lock_);
    if (!outputs_.count(guid)) {
        outputDefault_.reset();
        return ICE_INVALID_PARAMETER;
    }
    outputDefault_ = guid;
    return ICE_NO_ERROR;
}

void FakeDeviceManagerImpl::AddLogger(std::shared_ptr<Logger> logger) {
    if (!logger) return;
    std::lock_guard<std::mutex> hold(loggerMutex_);
    Logger* key = logger.get();
    // Keyed by pointer, so adding the same logger again changes nothing; the current logger is
    // only set when there is none, and then to the lowest pointer.
    loggers_.emplace(key, std::move(logger));
    if (!current_) current_ = loggers_.begin()->second;
}

void FakeDeviceManagerImpl::RemoveLogger(Logger* logger) {
    std::lock_guard<std::mutex> hold(loggerMutex_);
    loggers_.erase(logger);
    if (current_.get() == logger) current_.reset();
    // Removing the current logger passes the role to the lowest remaining pointer.
    if (!current_ && !loggers_.empty()) current_ = loggers_.begin()->second;
}

std::shared_ptr<Logger> FakeDeviceManagerImpl::GetLogger() {
    std::lock_guard<std::mutex> hold(loggerMutex_);
    // The shared copy keeps the logger alive for the caller even if it is removed meanwhile.
    return current_;
}

bool FakeDeviceManagerImpl::FindInputDef(const DeviceGUID& guid) {
    ScopedLock hold(&lock_);
    return inputs_.count(guid) != 0;
}

bool FakeDeviceManagerImpl::FindOutputDef(const DeviceGUID& guid) {
    ScopedLock hold(&lock_);
    return outputs_.count(guid) != 0;
}

template <class Device>
bool FakeDeviceManagerImpl::FindFile(DefMap<Device>& map, const char (&tag)[5], const std::string& path) {
    // The lock is re-entrant, so a definition's check may call this while an addition holds it.
    ScopedLock hold(&lock_);
    for (const auto& [guid, def] : map) {
        // Only definitions with the file tag are compared; paths match as exact strings, so "a.au"
        // and "./a.au" count as different files.
        if (guid.Tag() != DeviceTag(tag)) continue;
        const std::string* file = def->FilePath();
        if (file && *file == path) return true;
    }
    return false;
}

bool FakeDeviceManagerImpl::FindFileInputDef(const std::string& path) { return FindFile(inputs_, "IFIL", path); }

bool FakeDeviceManagerImpl::FindFileOutputDef(const std::string& path) {
    return FindFile(outputs_, "OFIL", path);
}

size_t FakeDeviceManagerImpl::InputDefinitionCount() {
    ScopedLock hold(&lock_);
    return inputs_.size();
}

size_t FakeDeviceManagerImpl::OutputDefinitionCount() {
    ScopedLock hold(&lock_);
    return outputs_.size();
}

}  // namespace WendClientPrivate
