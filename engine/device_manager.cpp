/*
 * Keeps the engine's capture and playback devices, each under an index that stays stable across
 * refreshes, together with devices that have vanished and the chosen default of each kind. Refresh
 * asks the platform's sound system and any fake-device manager for the current devices, merges
 * them so a device seen again keeps its index and object, then picks the defaults. Lookups,
 * records and the full device list all read the same maps under one lock. GetDeviceList refreshes
 * first, so its count and its records come from a single pass. DeviceManagerImpl supplies the
 * enumeration, building DXInputDevice and DXOutputDevice objects from the platform's lists.
 */
#include "engine/device_manager.h"

#include "audio/card/dx_input_device.h"
#include "audio/card/dx_output_device.h"
#include "foundation/file_io.h"
#include "foundation/log_level.h"
#include "foundation/log_text.h"
#include "foundation/logger.h"
#include "foundation/tick_manager.h"
#include "platform/sound_system.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace WendClientPrivate {

namespace {

constexpr const char* kRefreshTag = "WendClientPrivate::DeviceManager::Refresh";

// Input devices carry a listed flag; every output device is listed.
bool Listed(const InputDevice& device) { return device.listed != 0; }
bool Listed(const OutputDevice&) { return true; }

// Writes a record from scratch: zeroing first leaves the name NUL-terminated even when strncpy
// truncates, since at most 255 characters are copied. A non-zero state selects a sub-device named
// by the reserved text at state minus one, so state 2 takes ReservedText(1).
template <class Device>
void FillDeviceInfo(Device& device, DeviceInfo& out) {
    out = DeviceInfo{};
    out.guid = device.GetGuid();
    out.sub_device = device.GetState();
    const std::string name = out.sub_device != 0 ? device.ReservedText(out.sub_device - 1) : device.GetName();
    std::strncpy(out.name, name.c_str(), sizeof out.name - 1);
    out.type = device.GetType();
    out.system_default = device.managerFlags[kSystemDefaultFlag] != 0 ? 1 : 0;
}

// The device whose record GetInputDeviceInfo and GetOutputDeviceInfo give.
template <class Map>
typename Map::mapped_type RecordedDevice(const Map& list, const Map& removed, uint32_t index, uint32_t defaultIndex,
                                         DeviceManager::RecordOf which) {
    // A listed index wins. Otherwise kHeld looks among removed devices and gives null when absent;
    // any other choice falls back to the current default, so asking for a vanished index 7 with
    // default 2 gives device 2's record.
    if (auto listed = list.find(index); listed != list.end()) return listed->second;
    if (which == DeviceManager::RecordOf::kHeld) {
        const auto gone = removed.find(index);
        return gone != removed.end() ? gone->second : nullptr;
    }
    const auto fallback = list.find(defaultIndex);
    return fallback != list.end() ? fallback->second : nullptr;
}

// Searches in index order and returns the first device whose identifier matches, or null.
template <class Map>
typename Map::mapped_type FindByGuid(const Map& map, const DeviceGUID& guid) {
    for (const auto& [index, device] : map)
        if (device->GetGuid() == guid) return device;
    return nullptr;
}

// Placeholder for the desktop window the playback devices are bound to.
int g_desktopWindow;

}  // namespace

// Neither pointer is owned here; both may be null, as the destructor and Refresh check.
DeviceManager::DeviceManager(FakeDeviceManagerImpl* fakes, TickManager* ticks) : fakes_(fakes), ticks_(ticks) {}

// Unregisters the capture tick only while clients_ is non-empty. Input lanes, live and gone, are
// raw pointers deleted here, while output lanes are released just by clearing their container.
DeviceManager::~DeviceManager() {
    ScopedLock hold(&lock_);
    if (ticks_ && !clients_.empty()) ticks_->Unregister(&DeviceManager::CaptureTick, this);
    outputLanes_.clear();
    for (auto& [index, lane] : inputLanes_) delete lane;
    inputLanes_.clear();
    for (InputLane* lane : goneInputLanes_) delete lane;
    goneInputLanes_.clear();
    outputs_.clear();
    inputs_.clear();
    removedOutputs_.clear();
    removedInputs_.clear();
}

// Copies the logger pointer under the lock and writes outside it, so a concurrent SetLogger cannot
// free the logger mid-write and the write never holds the manager's lock.
void DeviceManager::Log(int32_t level, const char* tag, const char* format, ...) {
    std::shared_ptr<Logger> logger;
    {
        ScopedLock hold(&lock_);
        logger = logger_;
    }
    if (!logger) return;
    va_list args;
    va_start(args, format);
    logger->Write(level, tag, format, args);
    va_end(args);
}

void DeviceManager::SetLogger(std::shared_ptr<Logger> logger) {
    ScopedLock hold(&lock_);
    logger_ = std::move(logger);
}

// Pre-increments, so the first id handed out is 1.
int DeviceManager::NextDeviceId() {
    ScopedLock hold(&lock_);
    return int(++deviceCounter_);
}

template <class Device>
void DeviceManager::Merge(std::map<uint32_t, std::shared_ptr<Device>>& list,
                          std::map<uint32_t, std::shared_ptr<Device>>& removed,
                          std::map<uint32_t, std::shared_ptr<Device>>& found) {
    // Removes and returns the first found device with the given identifier, so each found entry is
    // matched at most once.
    auto takeFound = [&found](const DeviceGUID& guid) -> std::shared_ptr<Device> {
        for (auto it = found.begin(); it != found.end(); ++it) {
            if (it->second->GetGuid() != guid) continue;
            auto device = std::move(it->second);
            found.erase(it);
            return device;
        }
        return nullptr;
    };
    // Listed devices seen again stay under their index; the rest wait among the removed. A device found again
    // as another object is the same device: the listed object, which holders may share, keeps its index.
    for (auto it = list.begin(); it != list.end();) {
        // A listed device seen again keeps its object and index; only its system-default flag
        // comes from the fresh copy, and its chosen-default flag is left as it was.
        if (auto again = takeFound(it->second->GetGuid())) {
            it->second->managerFlags[kSystemDefaultFlag] = again->managerFlags[kSystemDefaultFlag];
            ++it;
            continue;
        }
        // A vanished device loses both default flags before moving to removed under the same
        // index, so it cannot stay the chosen default.
        it->second->managerFlags[kChosenDefaultFlag] = 0;
        it->second->managerFlags[kSystemDefaultFlag] = 0;
        removed[it->first] = std::move(it->second);
        it = list.erase(it);
    }
    // Removed devices seen again come back under their old index.
    for (auto it = removed.begin(); it != removed.end();) {
        // Example: a device at index 3 that vanishes in one refresh and reappears in the next goes
        // back to index 3 as the same object, whatever index the enumeration gave it this time.
        if (auto again = takeFound(it->second->GetGuid())) {
            it->second->managerFlags[kSystemDefaultFlag] = again->managerFlags[kSystemDefaultFlag];
            list[it->first] = std::move(it->second);
            it = removed.erase(it);
        } else {
            ++it;
        }
    }
    // What is left is new, unless its index is already known.
    for (auto& [index, device] : found) {
        // Leftover devices are keyed by the index the enumeration gave them. If a listed or
        // removed device with another identifier already holds that index, its object is
        // overwritten by CopyFrom and stays or becomes listed, so holders of that object see the
        // new device; otherwise the found object itself is listed.
        if (auto listed = list.find(index); listed != list.end()) {
            listed->second->CopyFrom(*device);
        } else if (auto gone = removed.find(index); gone != removed.end()) {
            gone->second->CopyFrom(*device);
            list[index] = std::move(gone->second);
            removed.erase(gone);
        } else {
            list[index] = std::move(device);
        }
    }
    // Every entry has by now either moved into the lists or been copied.
    found.clear();
}

// A device already carrying the chosen flag wins; if several do, the highest index does, since
// later entries overwrite defaultIndex. Otherwise the lowest-index system default gets the chosen
// flag and every other device has it cleared. Returns false when no device has either flag,
// leaving defaultIndex unchanged.
template <class Device>
bool DeviceManager::ChooseDefault(std::map<uint32_t, std::shared_ptr<Device>>& list, uint32_t& defaultIndex) {
    bool chosen = false;
    for (auto& [index, device] : list) {
        if (device->managerFlags[kChosenDefaultFlag]) {
            defaultIndex = index;
            chosen = true;
        }
    }
    if (chosen) return true;
    for (auto& [index, device] : list) {
        if (!chosen && device->managerFlags[kSystemDefaultFlag]) {
            device->managerFlags[kChosenDefaultFlag] = 1;
            defaultIndex = index;
            chosen = true;
        } else {
            device->managerFlags[kChosenDefaultFlag] = 0;
        }
    }
    return chosen;
}

// Holds the lock from enumeration to the final default, so lookups see either the old lists or the
// merged ones. Always returns 0.
int32_t DeviceManager::Refresh() {
    ScopedLock hold(&lock_);
    InputDeviceMap capture = EnumerateCaptureDevices();
    OutputDeviceMap playback = EnumeratePlaybackDevices();

    if (fakes_) {
        if (auto fake = fakes_->GetInputDevices(*this)) {
            // Fake devices replace real ones at the same index. A fake list that claims the system
            // default first clears that flag on every real device, so only the fakes' own flags
            // decide it.
            if (fake->systemDefault)
                for (auto& [index, device] : capture) device->managerFlags[kSystemDefaultFlag] = 0;
            for (auto& [index, device] : fake->devices) capture[uint32_t(index)] = device;
        }
        if (auto fake = fakes_->GetOutputDevices(*this)) {
            if (fake->systemDefault)
                for (auto& [index, device] : playback) device->managerFlags[kSystemDefaultFlag] = 0;
            for (auto& [index, device] : fake->devices) playback[uint32_t(index)] = device;
        }
    }

    // Outputs and inputs are merged and their defaults chosen before the log lines, so each line
    // shows the merged system-default flag.
    Merge(outputs_, removedOutputs_, playback);
    Merge(inputs_, removedInputs_, capture);
    const bool outputChosen = ChooseDefault(outputs_, defaultOutput_);
    const bool inputChosen = ChooseDefault(inputs_, defaultInput_);

    for (auto& [index, device] : outputs_)
        Log(DEBUG, kRefreshTag, "%u %s %s\n", index, LogText(device->GetName()).c_str(),
            device->managerFlags[kSystemDefaultFlag] ? "System default" : "");
    for (auto& [index, device] : inputs_)
        Log(DEBUG, kRefreshTag, "%u %s %s\n", index, LogText(device->GetName()).c_str(),
            device->managerFlags[kSystemDefaultFlag] ? "System default" : "");

    // Without any default, the lowest index; an empty list keeps the previous index.
    if (!outputChosen && !outputs_.empty()) {
        outputs_.begin()->second->managerFlags[kChosenDefaultFlag] = 1;
        defaultOutput_ = outputs_.begin()->first;
    }
    if (!inputChosen && !inputs_.empty()) {
        inputs_.begin()->second->managerFlags[kChosenDefaultFlag] = 1;
        defaultInput_ = inputs_.begin()->first;
    }
    return 0;
}

// Returns the shared pointers in index order, so callers keep devices alive even after a later
// refresh moves them to the removed list.
std::vector<std::shared_ptr<InputDevice>> DeviceManager::GetInputDevices() {
    ScopedLock hold(&lock_);
    std::vector<std::shared_ptr<InputDevice>> devices;
    for (auto& [index, device] : inputs_) devices.push_back(device);
    return devices;
}

std::vector<std::shared_ptr<OutputDevice>> DeviceManager::GetOutputDevices() {
    ScopedLock hold(&lock_);
    std::vector<std::shared_ptr<OutputDevice>> devices;
    for (auto& [index, device] : outputs_) devices.push_back(device);
    return devices;
}

// Searches only listed devices; a removed device is not found by identifier.
std::shared_ptr<InputDevice> DeviceManager::GetInputDevice(const DeviceGUID& guid) {
    ScopedLock hold(&lock_);
    auto device = FindByGuid(inputs_, guid);
    if (!device) Log(DEBUG, "WendClientPrivate::DeviceManager::GetInputDevice", "Input device not found by GetInputDevice\n");
    return device;
}

std::shared_ptr<OutputDevice> DeviceManager::GetOutputDevice(const DeviceGUID& guid) {
    ScopedLock hold(&lock_);
    auto device = FindByGuid(outputs_, guid);
    if (!device)
        Log(DEBUG, "WendClientPrivate::DeviceManager::GetOutputDevice", "Output device not found by GetOutputDevice\n");
    return device;
}

std::shared_ptr<InputDevice> DeviceManager::GetInputDevice(uint32_t index) {
    ScopedLock hold(&lock_);
    if (auto it = inputs_.find(index); it != inputs_.end()) return it->second;
    Log(DEBUG, "WendClientPrivate::DeviceManager::GetInputDevice", "Input device %u not found by GetInputDevice\n",
        index);
    return nullptr;
}

std::shared_ptr<OutputDevice> DeviceManager::GetOutputDevice(uint32_t index) {
    ScopedLock hold(&lock_);
    if (auto it = outputs_.find(index); it != outputs_.end()) return it->second;
    Log(DEBUG, "WendClientPrivate::DeviceManager::GetOutputDevice",
        "Output device %u not found by GetOutputDevice\n", index);
    return nullptr;
}

uint32_t DeviceManager::GetDefaultInputDevice() {
    ScopedLock hold(&lock_);
    return defaultInput_;
}

uint32_t DeviceManager::GetDefaultOutputDevice() {
    ScopedLock hold(&lock_);
    return defaultOutput_;
}

// out must point at a record; it is left untouched when no device is found.
bool DeviceManager::GetInputDeviceInfo(uint32_t index, DeviceInfo* out, RecordOf which) {
    ScopedLock hold(&lock_);
    std::shared_ptr<InputDevice> device = RecordedDevice(inputs_, removedInputs_, index, defaultInput_, which);
    if (!device) return false;
    FillDeviceInfo(*device, *out);
    return true;
}

bool DeviceManager::GetOutputDeviceInfo(uint32_t index, DeviceInfo* out, RecordOf which) {
    ScopedLock hold(&lock_);
    std::shared_ptr<OutputDevice> device = RecordedDevice(outputs_, removedOutputs_, index, defaultOutput_, which);
    if (!device) return false;
    FillDeviceInfo(*device, *out);
    return true;
}

// A null file prints nothing, and unlisted input devices are skipped.
void DeviceManager::DumpDevices(FileIO* file) {
    if (!file) return;
    ScopedLock hold(&lock_);
    file->Printf("\nInput devices:\n");
    for (auto& [index, device] : inputs_) {
        if (!Listed(*device)) continue;
        file->Printf("\t");
        device->PrintStatus(*file);
    }
    file->Printf("\nOutput devices:\n");
    for (auto& [index, device] : outputs_) {
        if (!Listed(*device)) continue;
        file->Printf("\t");
        device->PrintStatus(*file);
    }
}

DeviceManagerImpl::DeviceManagerImpl(FakeDeviceManagerImpl* fakes, TickManager* ticks)
    : DeviceManager(fakes, ticks), window_(&g_desktopWindow) {}

// Reuses the listed object with the same derived identifier, so a known device keeps its id and
// state, while an unknown one gets a fresh id. The platform's first capture device is flagged as
// system default and every other one cleared. The map is keyed by device id, which becomes the
// list index in Merge.
InputDeviceMap DeviceManagerImpl::EnumerateCaptureDevices() {
    InputDeviceMap map;
    bool first = true;
    for (const auto& info : platform::CurrentSoundSystem().CaptureDevices()) {
        const DeviceGUID guid = SoundDeviceGuid("dxid", info.id);
        std::shared_ptr<InputDevice> device = GetInputDevice(guid);
        if (!device) device = ShareDevice<InputDevice>(new DXInputDevice(info.name, info.id, uint32_t(NextDeviceId())));
        device->managerFlags[kSystemDefaultFlag] = first ? 1 : 0;
        first = false;
        map[device->GetId()] = device;
    }
    return map;
}

OutputDeviceMap DeviceManagerImpl::EnumeratePlaybackDevices() {
    OutputDeviceMap map;
    bool first = true;
    for (const auto& info : platform::CurrentSoundSystem().PlaybackDevices()) {
        // Starts as generic output; a known speaker layout replaces the generic bit, so headphones
        // give output plus headphones, while an unknown layout keeps the generic type. The type
        // reaches only newly made devices; a reused device keeps its own.
        uint32_t type = kDeviceTypeOutput | kDeviceTypeGenericOutput;
        switch (info.layout) {
            case platform::SpeakerLayout::kHeadphones: type = kDeviceTypeOutput | kDeviceTypeHeadphones; break;
            case platform::SpeakerLayout::kStereo: type = kDeviceTypeOutput | kDeviceTypeStereoSpeakers; break;
            case platform::SpeakerLayout::kFivePointOne: type = kDeviceTypeOutput | kDeviceType51Speakers; break;
            case platform::SpeakerLayout::kSevenPointOne: type = kDeviceTypeOutput | kDeviceType71Speakers; break;
            case platform::SpeakerLayout::kUnknown: break;
        }
        const DeviceGUID guid = SoundDeviceGuid("dxod", info.id);
        std::shared_ptr<OutputDevice> device = GetOutputDevice(guid);
        if (!device)
            device = ShareDevice<OutputDevice>(
                new DXOutputDevice(info.name, info.id, uint32_t(NextDeviceId()), type, window_));
        // Only the platform's first playback device is marked as system default.
        device->managerFlags[kSystemDefaultFlag] = first ? 1 : 0;
        first = false;
        map[device->GetId()] = device;
    }
    return map;
}

ICEError ICEClient_GetDeviceList(DeviceManager& manager, DeviceInfo* array, unsigned* count) {
    // A null count is rejected before the manager is touched; every other check happens in
    // GetDeviceList.
    if (!count) return ICE_NULL_PARAMETER;
    return manager.GetDeviceList(array, count);
}

ICEError DeviceManager::GetDeviceList(DeviceInfo* array, unsigned* count) {
    // Under the lock, so the flags read are those of one refresh.
    ScopedLock hold(&lock_);
    // Refreshes first, so the records reflect the platform's devices at this call.
    Refresh();
    const auto inputs = GetInputDevices();
    const auto outputs = GetOutputDevices();

    // A listed device with n sub-devices takes n records and one without takes one, while unlisted
    // inputs take none.
    unsigned total = 0;
    auto countOf = [&total](auto& device) {
        if (Listed(*device)) total += std::max(device->ReservedValue(), 1u);
    };
    for (auto& device : inputs) countOf(device);
    for (auto& device : outputs) countOf(device);
    // With no array or too small a count, only the needed count is written back, so a caller can
    // ask once with a null array and again with room for that many records.
    if (!array || *count < total) {
        *count = total;
        return ICE_DATA_TOO_BIG;
    }

    unsigned written = 0;
    auto write = [&](auto& device) {
        if (!Listed(*device)) return;
        const uint32_t subDevices = device->ReservedValue();
        const bool systemDefault = device->managerFlags[kSystemDefaultFlag] != 0;
        // Sub-devices run from 1 to n with no record for the parent device; a device without them
        // gets one record with sub-device 0. Example: three sub-devices give records 1, 2 and 3.
        for (uint32_t sub = subDevices ? 1 : 0; sub <= subDevices; ++sub) {
            DeviceInfo& info = array[written++];
            info = DeviceInfo{};
            info.guid = device->GetGuid();
            info.sub_device = sub;
            const std::string name = sub ? device->ReservedText(sub - 1) : device->GetName();
            std::strncpy(info.name, name.c_str(), sizeof info.name - 1);
            info.type = device->GetType();
            // Among sub-device records only the one whose number equals the device's state carries
            // the system default, and only if the device itself has it.
            info.system_default = sub ? (systemDefault && device->GetState() == sub) : systemDefault;
        }
    };
    for (auto& device : inputs) write(device);
    for (auto& device : outputs) write(device);
    *count = written;
    return ICE_NO_ERROR;
}

}  // namespace WendClientPrivate
