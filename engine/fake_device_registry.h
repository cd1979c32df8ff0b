#pragma once
// The process's registry of fake-device definitions. It outlives every client engine: the game may register
// definitions before initialising and they survive shutdown. At each device-list refresh the device manager
// asks it for the devices its definitions describe; a definition yields one device object for as long as the
// device manager keeps that device.

#include "audio/fake/fake_device_manager.h"
#include "engine/fake_device_defs.h"
#include "engine/ice_error.h"
#include "foundation/resource_lock.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace WendClientPrivate {

// The device manager's side of a listing: the device it already holds for an identifier, and a fresh id.
class FakeDeviceHost {
public:
    virtual ~FakeDeviceHost() = default;
    virtual std::shared_ptr<InputDevice> GetInputDevice(const DeviceGUID& guid) = 0;
    virtual std::shared_ptr<OutputDevice> GetOutputDevice(const DeviceGUID& guid) = 0;
    // Increments the device-id counter and returns the new value.
    virtual int NextDeviceId() = 0;
};

// Devices are shared: a list may be replaced while a game thread or a lane still holds one of its devices.
template <class Device>
struct FakeDeviceList {
    std::map<int, std::shared_ptr<Device>> devices;
    std::optional<int> systemDefault;  // the id of the system-default device, if any
};

// Index into the devices' manager flag bytes.
inline constexpr int kChosenDefaultFlag = 0;
inline constexpr int kSystemDefaultFlag = 1;

// Owner of device objects made by a definition: they are released through Destroy.
template <class Device>
std::shared_ptr<Device> ShareDevice(Device* device) {
    return std::shared_ptr<Device>(device, [](Device* d) {
        if (d) d->Destroy();
    });
}

class FakeDeviceManagerImpl : public FakeDeviceManager {
public:
    FakeDeviceManagerImpl();
    ~FakeDeviceManagerImpl() override;

    ICEError AddFileInputDevice(DeviceGUID* out, const char* name, const char* path, int playCount);
    ICEError AddFileOutputDevice(DeviceGUID* out, const char* name, const char* path, int maxSize,
                                 bool recordSilence, int periodMs);
    ICEError AddNullDevice(DeviceGUID* out, const char* name, bool input);
    // 0 removed, 1 registered in neither direction. Devices already made stay with the device manager.
    ICEError RemoveDevice(DeviceGUID guid);

    // Nothing when no definition of that direction is registered.
    std::optional<FakeDeviceList<InputDevice>> GetInputDevices(FakeDeviceHost& host);
    std::optional<FakeDeviceList<OutputDevice>> GetOutputDevices(FakeDeviceHost& host);

    // 0 when such a definition is registered (it becomes that direction's default), 16 otherwise (no default).
    ICEError SelectDefaultInput(const DeviceGUID& guid);
    ICEError SelectDefaultOutput(const DeviceGUID& guid);

    // Lines go to the first registered logger in pointer order; nothing is written while none is registered.
    void AddLogger(std::shared_ptr<Logger> logger);
    void RemoveLogger(Logger* logger);

    std::shared_ptr<Logger> GetLogger() override;
    bool FindInputDef(const DeviceGUID& guid) override;
    bool FindOutputDef(const DeviceGUID& guid) override;
    bool FindFileInputDef(const std::string& path) override;
    bool FindFileOutputDef(const std::string& path) override;

    size_t InputDefinitionCount();
    size_t OutputDefinitionCount();

private:
    template <class Device>
    using DefMap = std::map<DeviceGUID, std::unique_ptr<FakeDeviceDef<Device>>>;

    template <class Device>
    ICEError Add(std::unique_ptr<FakeDeviceDef<Device>> def, DefMap<Device>& map, DeviceGUID* out);
    template <class Device, class Lookup>
    std::optional<FakeDeviceList<Device>> List(DefMap<Device>& map, const std::optional<DeviceGUID>& chosen,
                                               Lookup lookup, FakeDeviceHost& host);
    template <class Device>
    bool FindFile(DefMap<Device>& map, const char (&tag)[5], const std::string& path);
    void Log(const char* format, const DeviceGUID& guid);

    ResourceLockImpl lock_;
    DefMap<InputDevice> inputs_;
    DefMap<OutputDevice> outputs_;
    std::optional<DeviceGUID> inputDefault_;
    std::optional<DeviceGUID> outputDefault_;

    std::mutex loggerMutex_;  // taken alone, never while logging
    std::map<Logger*, std::shared_ptr<Logger>> loggers_;
    std::shared_ptr<Logger> current_;
};

}  // namespace WendClientPrivate
