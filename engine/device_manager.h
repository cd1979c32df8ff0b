#pragma once
// The process's registry of audio devices: the machine's capture and playback devices found through the
// sound layer and the fake devices made from the registered definitions. Every device keeps the index it
// was first given for the life of the process; a device that disappears waits among the removed devices and
// comes back under its old index. One input and one output device are the defaults.
//
// Devices are shared: a refresh that replaces or drops a device never frees an object that a game thread or
// a lane still holds.

#include "audio/device_state_maps.h"
#include "audio/input_device.h"
#include "audio/output_device.h"
#include "engine/device_identity.h"
#include "engine/fake_device_registry.h"
#include "engine/ice_error.h"
#include "foundation/resource_lock.h"

#include <map>
#include <memory>
#include <vector>

class FileIO;
class Logger;

namespace WendClientPrivate {

using InputDeviceMap = std::map<uint32_t, std::shared_ptr<InputDevice>>;
using OutputDeviceMap = std::map<uint32_t, std::shared_ptr<OutputDevice>>;

class DeviceManager : public FakeDeviceHost {
public:
    // fakes may be null (no fake devices are listed then).
    explicit DeviceManager(FakeDeviceManagerImpl* fakes);
    ~DeviceManager() override;
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // Merges what the enumeration and the fake-device registry find into the lists and picks the defaults.
    int32_t Refresh();

    // Refreshes and fills the game's device list (see ICEClient_GetDeviceList).
    ICEError GetDeviceList(DeviceInfo* array, unsigned* count);

    std::vector<std::shared_ptr<InputDevice>> GetInputDevices();
    std::vector<std::shared_ptr<OutputDevice>> GetOutputDevices();
    std::shared_ptr<InputDevice> GetInputDevice(const DeviceGUID& guid) override;
    std::shared_ptr<OutputDevice> GetOutputDevice(const DeviceGUID& guid) override;
    std::shared_ptr<InputDevice> GetInputDevice(uint32_t index);
    std::shared_ptr<OutputDevice> GetOutputDevice(uint32_t index);
    uint32_t GetDefaultInputDevice();
    uint32_t GetDefaultOutputDevice();
    int NextDeviceId() override;

    // "\nInput devices:\n", a tab and the status line of every listed input device, then the same for
    // output devices. Nothing for a null file.
    void DumpDevices(FileIO* file);

    // The logger of the device manager's lines; null writes nothing.
    void SetLogger(std::shared_ptr<Logger> logger);

    // The sub-device state words the devices keep here.
    DeviceStateMaps& StateMaps() { return stateMaps_; }

protected:
    // The machine's devices, as a new map from index to device. A device already listed is handed back
    // as the same object (found with GetInputDevice/GetOutputDevice by identifier).
    virtual InputDeviceMap EnumerateCaptureDevices() = 0;
    virtual OutputDeviceMap EnumeratePlaybackDevices() = 0;

    void Log(int32_t level, const char* tag, const char* format, ...) ZEL_PRINTF_FORMAT(4, 5);

    ResourceLockImpl lock_;

private:
    template <class Device>
    void Merge(std::map<uint32_t, std::shared_ptr<Device>>& list, std::map<uint32_t, std::shared_ptr<Device>>& removed,
               std::map<uint32_t, std::shared_ptr<Device>>& found);
    template <class Device>
    bool ChooseDefault(std::map<uint32_t, std::shared_ptr<Device>>& list, uint32_t& defaultIndex);

    FakeDeviceManagerImpl* fakes_;
    std::shared_ptr<Logger> logger_;
    OutputDeviceMap outputs_;
    InputDeviceMap inputs_;
    OutputDeviceMap removedOutputs_;
    InputDeviceMap removedInputs_;
    DeviceStateMaps stateMaps_;
    uint32_t defaultOutput_ = 0;
    uint32_t defaultInput_ = 0;
    uint32_t deviceCounter_ = 0;
};

// Finds the machine's devices through the sound layer in use (platform/sound_system.h), whose lists name the
// system's default device first.
class DeviceManagerImpl : public DeviceManager {
public:
    explicit DeviceManagerImpl(FakeDeviceManagerImpl* fakes);

protected:
    InputDeviceMap EnumerateCaptureDevices() override;
    OutputDeviceMap EnumeratePlaybackDevices() override;

private:
    void* window_;
};

// The device list the game asks for: refreshes, then writes one record per listed device (inputs first,
// each in index order). 19 with the total in *count when array is null or *count is too small.
ICEError ICEClient_GetDeviceList(DeviceManager& manager, DeviceInfo* array, unsigned* count);

}  // namespace WendClientPrivate
