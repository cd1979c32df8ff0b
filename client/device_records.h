#pragma once
// How the device manager's records become the device records handed to the game.

#include "client/zel.h"
#include "engine/device_identity.h"

#include <cstdint>

// 5 for 7.1 speakers, else 4 for 5.1 speakers, else 3 for stereo speakers, else 2 for headphones, else 1.
int32_t RenderTypeFromDeviceType(uint32_t type);

// The record zeroed, then filled; the name is cut to 255 characters and always NUL-terminated.
void ToInputDeviceInfo(const DeviceInfo& info, ZEL_InputDeviceInfo* out);
void ToOutputDeviceInfo(const DeviceInfo& info, ZEL_OutputDeviceInfo* out);

// The game's identifier and the engine's have the same 24 bytes.
DeviceGUID ToDeviceGUID(const ZEL_DeviceGUID& guid);
ZEL_DeviceGUID ToZelDeviceGUID(const DeviceGUID& guid);
