/*
 * Keeps each device's sub-device index in maps guarded by one mutex, plus a process-wide pointer
 * to the maps in use.
 */
#include "audio/devices/device_state_maps.h"

#include <atomic>

namespace {
// The pointer is atomic, so any thread can set or read it without a lock; the object it points to
// is not owned here.
std::atomic<DeviceStateMaps*> g_maps{nullptr};
}

DeviceStateMaps* GetDeviceStateMaps() { return g_maps.load(); }
void SetDeviceStateMaps(DeviceStateMaps* maps) { g_maps.store(maps); }

uint32_t DeviceStateMaps::GetInputState(uint32_t deviceId) {
    std::lock_guard<std::mutex> hold(mutex_);
    return input_[deviceId];
}

void DeviceStateMaps::SetInputState(uint32_t deviceId, uint32_t index) {
    std::lock_guard<std::mutex> hold(mutex_);
    input_[deviceId] = index;
}

uint32_t DeviceStateMaps::GetOutputState(uint32_t deviceId) {
    std::lock_guard<std::mutex> hold(mutex_);
    return output_[deviceId];
}

void DeviceStateMaps::SetOutputState(uint32_t deviceId, uint32_t index) {
    std::lock_guard<std::mutex> hold(mutex_);
    output_[deviceId] = index;
}

bool DeviceStateMaps::HasInputState(uint32_t deviceId) {
    std::lock_guard<std::mutex> hold(mutex_);
    return input_.count(deviceId) != 0;
}

bool DeviceStateMaps::HasOutputState(uint32_t deviceId) {
    std::lock_guard<std::mutex> hold(mutex_);
    return output_.count(deviceId) != 0;
}
