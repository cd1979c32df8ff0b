/*
 * Gives capture devices their shared defaults: a name and identifiers copied between clones, the
 * sub-device index kept in the device manager's maps, and a status line for the state dump.
 */
#include "audio/devices/input_device.h"

#include "audio/devices/device_state_maps.h"
#include "audio/lanes/capture_lane.h"
#include "foundation/file_io.h"
#include "foundation/log_text.h"

InputDevice::InputDevice() = default;

InputDevice::InputDevice(uint32_t id, const std::string& name, uint32_t type) : id_(id), name_(name), type_(type) {}

// The lane, the logger and listed are not copied, so the target keeps its own.
InputDevice& InputDevice::operator=(const InputDevice& other) {
    if (this != &other) {
        CopyFrom(other);
        managerFlags[0] = other.managerFlags[0];
        managerFlags[1] = other.managerFlags[1];
    }
    return *this;
}

// The device must have been made with new, and the caller must not use the pointer afterwards.
void InputDevice::Destroy() { delete this; }

uint32_t InputDevice::ReservedValue() { return 0; }

std::string InputDevice::ReservedText(uint32_t) { return std::string(); }

uint32_t InputDevice::GetState() {
    DeviceStateMaps* maps = GetDeviceStateMaps();
    // With no device manager set, the index reads 0.
    return maps ? maps->GetInputState(id_) : 0;
}

void InputDevice::SetState(uint32_t index) {
    if (DeviceStateMaps* maps = GetDeviceStateMaps()) maps->SetInputState(id_, index);
}

int32_t InputDevice::Init(CaptureLane* lane, uint32_t) {
    lane_ = lane;
    // A null lane leaves the device without a logger.
    logger_ = lane ? lane->GetLogger() : nullptr;
    return kDeviceOk;
}

void InputDevice::CopyFrom(const InputDevice& other) {
    id_ = other.id_;
    guid_ = other.guid_;
    name_ = other.name_;
    type_ = other.type_;
}

bool InputDevice::StreamGone() { return false; }

void InputDevice::PrintStatus(FileIO& out) {
    // The name is passed through LogText before it is printed.
    out.Printf("Device %u: %s ", id_, LogText(name_).c_str());
    out.Printf(" (type =");
    PrintDeviceTypeWords(out, type_);
    out.Printf(") GUID %s\n", DeviceGUIDToString(guid_).c_str());
}
