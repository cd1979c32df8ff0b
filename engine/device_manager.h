#pragma once
// The process's registry of audio devices: the machine's capture and playback devices found through the
// sound layer and the fake devices made from the registered definitions. Every device keeps the index it
// was first given for the life of the process; a device that disappears waits among the removed devices and
// comes back under its old index. One input and one output device are the defaults.
//
// Devices are shared: a refresh that replaces or drops a device never frees an object that a game thread or
// a lane still holds.

#include "audio/devices/device_state_maps.h"
#include "audio/devices/input_device.h"
#include "audio/devices/output_device.h"
#include "audio/lanes/input_lane.h"
#include "audio/lanes/output_lane_link.h"
#include "engine/device_identity.h"
#include "engine/fake_device_registry.h"
#include "engine/ice_error.h"
#include "engine/lane_control.h"
#include "foundation/resource_lock.h"

#include <map>
#include <memory>
#include <vector>

class AudioEngineLink;
class FileIO;
class Logger;
class TickManager;

namespace WendClientPrivate {

// One use of an output device: an initialised clone of the listed device, owned by the lane. The link is
// what the device reads of its lane (owner engine, lane id, channel count).
struct OutputLane {
    OutputLaneLink link;
    std::unique_ptr<OutputDevice, void (*)(OutputDevice*)> device{nullptr, [](OutputDevice* d) { d->Destroy(); }};
    uint32_t useCount = 1;

    uint32_t LaneId() const { return link.outputId; }
};

using InputDeviceMap = std::map<uint32_t, std::shared_ptr<InputDevice>>;
using OutputDeviceMap = std::map<uint32_t, std::shared_ptr<OutputDevice>>;

class DeviceManager : public FakeDeviceHost, public LaneControl {
public:
    static constexpr uint32_t kCaptureTickMs = 10;

    // fakes may be null (no fake devices are listed then); ticks may be null (no capture tick then).
    DeviceManager(FakeDeviceManagerImpl* fakes, TickManager* ticks);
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
    // Which device's record: the one listed at the index, else the default one (for an owner with no device of
    // its own), or the one at the index whether it is listed or has left the system (for a path that holds it).
    enum class RecordOf { kListedOrDefault, kHeld };
    // The game's record of the device the index names, as `which` says: identifier, current sub-device with its
    // name, type and system-default flag (never set for a device that left). False, leaving *out as it was, when
    // there is none. A refresh rewrites the devices' flags, names and identifiers under this manager's lock, so
    // the record is made under it rather than from a held device.
    bool GetInputDeviceInfo(uint32_t index, DeviceInfo* out, RecordOf which = RecordOf::kListedOrDefault);
    bool GetOutputDeviceInfo(uint32_t index, DeviceInfo* out, RecordOf which = RecordOf::kListedOrDefault);
    int NextDeviceId() override;

    // "\nInput devices:\n", a tab and the status line of every listed input device, then the same for
    // output devices. Nothing for a null file.
    void DumpDevices(FileIO* file) override;

    // The logger of the device manager's lines; null writes nothing.
    void SetLogger(std::shared_ptr<Logger> logger);

    // Client engines: the first registration starts the 10 ms capture tick and gives the manager its
    // logger; the last deregistration stops it. The logger follows the first engine left.
    int32_t RegisterClient(const void* client, std::shared_ptr<Logger> logger);
    void DeregisterClient(const void* client);
    size_t ClientCount();
    // The registered client engine with the lowest address; null when none is.
    const void* FirstClient();
    // The capture work of every input lane's device, in device-index order (the capture tick's body).
    virtual int32_t TickInputDevices();

    // Output lanes, one per use: 23 for an unknown device index, the device's result when it cannot be
    // initialised for the lane (the lane is undone).
    EngineResult AcquireOutputLane(uint32_t deviceIndex, uint32_t subDevice, AudioEngineLink* owner,
                                   uint32_t channels, OutputLane** out);
    // 10 for null.
    EngineResult ReleaseOutputLane(OutputLane* lane, AudioEngineLink* owner);
    // Input lanes, one per input device, shared by the engines that record from it. A lane whose device left the
    // system is not shared any more: a new lane takes its place for the device, and it stays, dead, for the engines
    // still on it until the last one releases it.
    EngineResult AcquireInputLane(uint32_t deviceIndex, uint32_t subDevice, AudioEngineLink* engine,
                                  InputLane** out);
    EngineResult ReleaseInputLane(InputLane* lane, AudioEngineLink* engine);
    EngineResult StartCapture(InputLane* lane, AudioEngineLink* engine);
    EngineResult StopCapture(InputLane* lane, AudioEngineLink* engine);
    void DumpInputLane(uint32_t deviceIndex, FileIO* file);
    // The same for a lane the engine holds; a lane this manager does not list writes nothing.
    void DumpInputLane(InputLane* lane, FileIO* file) override;
    // "Device <index>: <name> ..." of the output lane's device; nothing for an unknown lane.
    void PrintOutputStatus(uint32_t outputLaneId, FileIO* file) override;
    void RaiseMinimumVolume(InputLane* lane, float fraction) override;
    void SetAudioLogging(InputLane* lane, bool on) override;
    void SetSuppression(InputLane* lane, bool on) override;
    bool GetSuppression(InputLane* lane) override;
    void RestartEchoAdaptation(InputLane* lane) override;
    // The lane's voice-processor values in dB: 10 log10(x + 1e-10), the gain 20 log10(x + 1e-10).
    float GetNoiseLevel(InputLane* lane) override;
    float GetEchoLevel(InputLane* lane) override;
    float GetAGCGain(InputLane* lane) override;
    float GetVoiceLevel(InputLane* lane) override;
    float GetRefLevel(InputLane* lane) override;
    float GetInLevel(InputLane* lane) override;
    float GetOutLevel(InputLane* lane) override;
    bool GetVoiceActivity(InputLane* lane) override;
    bool InputDeviceGone(InputLane* lane) override;

    // The engine's view of its lanes, by lane id.
    EngineResult StartPlay(uint32_t outputLaneId) override;
    void StopPlay(uint32_t outputLaneId) override;
    void PlayOutput(uint32_t outputLaneId, const float* samples, uint32_t count) override;
    uint32_t ResetBuffers(uint32_t outputLaneId) override;
    EngineResult ReleaseOutputLane(uint32_t outputLaneId, WendEngine* engine) override;
    EngineResult StartCapture(uint32_t inputLaneId, WendEngine* engine) override;
    EngineResult StopCapture(uint32_t inputLaneId, WendEngine* engine) override;
    EngineResult ReleaseInputLane(uint32_t inputLaneId, WendEngine* engine) override;
    EngineResult AcquireOutputLane(uint32_t deviceIndex, uint32_t subDevice, WendEngine* engine, uint32_t channels,
                                   OutputLane** out) override;
    EngineResult AcquireInputLane(uint32_t deviceIndex, uint32_t subDevice, WendEngine* engine,
                                  InputLane** out) override;
    void TickPlayback(uint32_t outputLaneId) override;
    EngineResult PlayWav(uint32_t outputLaneId, const WavClip& clip, uint32_t* bufferId) override;
    void StopWav(uint32_t outputLaneId, uint32_t bufferId) override;
    void StopWavs(uint32_t outputLaneId) override;

    OutputLane* FindOutputLane(uint32_t laneId);
    InputLane* FindInputLane(uint32_t laneId);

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

    static int32_t CaptureTick(void* manager);

    FakeDeviceManagerImpl* fakes_;
    TickManager* ticks_;
    std::map<const void*, std::shared_ptr<Logger>> clients_;
    std::shared_ptr<Logger> logger_;
    OutputDeviceMap outputs_;
    InputDeviceMap inputs_;
    OutputDeviceMap removedOutputs_;
    InputDeviceMap removedInputs_;
    DeviceStateMaps stateMaps_;
    uint32_t defaultOutput_ = 0;
    uint32_t defaultInput_ = 0;
    uint32_t deviceCounter_ = 0;
    uint32_t inputLaneCounter_ = 0;
    uint32_t outputLaneCounter_ = 0;
    std::map<uint32_t, InputLane*> inputLanes_;  // by device index; a lane deletes itself with its last engine
    std::vector<InputLane*> goneInputLanes_;     // lanes whose device left the system, replaced in inputLanes_
    std::map<uint32_t, std::unique_ptr<OutputLane>> outputLanes_;  // by lane id
};

// Finds the machine's devices through the sound layer in use (platform/sound_system.h), whose lists name the
// system's default device first.
class DeviceManagerImpl : public DeviceManager {
public:
    DeviceManagerImpl(FakeDeviceManagerImpl* fakes, TickManager* ticks);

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
