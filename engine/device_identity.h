#pragma once
// How every audio device, real or fake, is listed. The identifier and the type bits are the devices' own
// (audio/devices/device_types.h); this adds the record through which device lists are handed out.

#include "audio/devices/device_types.h"

#include <cstddef>
#include <cstdint>

static_assert(sizeof(DeviceGUID) == 24);

// One listed device or sub-device.
struct DeviceInfo {
    DeviceGUID guid;
    uint32_t sub_device = 0;  // 0 for a device without sub-devices, else 1 to n
    char name[256] = {};      // at most 255 characters, NUL-terminated
    uint32_t type = kDeviceTypeUnknown;  // DeviceType bits
    uint32_t system_default = 0;
};
static_assert(sizeof(DeviceInfo) == 292);
static_assert(offsetof(DeviceInfo, sub_device) == 24);
static_assert(offsetof(DeviceInfo, name) == 28);
static_assert(offsetof(DeviceInfo, type) == 284);
static_assert(offsetof(DeviceInfo, system_default) == 288);
