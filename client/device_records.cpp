/*
 * Converts the device manager's records and identifiers into the game's records and back, byte for
 * byte. An output record is built by filling an input record, copying it to the front, then adding
 * a render type chosen from the device type bits.
 */
#include "client/device_records.h"

#include <cstring>

// The widest layout is tested first, so a type carrying both the 7.1 and the stereo bit yields the
// 7.1 layout.
int32_t RenderTypeFromDeviceType(uint32_t type) {
    if (type & kDeviceType71Speakers) return ZEL_DEVICE_LAYOUT_71;
    if (type & kDeviceType51Speakers) return ZEL_DEVICE_LAYOUT_51;
    if (type & kDeviceTypeStereoSpeakers) return ZEL_DEVICE_LAYOUT_STEREO;
    if (type & kDeviceTypeHeadphones) return ZEL_DEVICE_LAYOUT_HEADPHONES;
    return ZEL_DEVICE_LAYOUT_OTHER;
}

void ToInputDeviceInfo(const DeviceInfo& info, ZEL_InputDeviceInfo* out) {
    // Zeroing first is what terminates the name: at most size minus one bytes are copied, and the
    // last byte stays 0.
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->id.bytes, info.guid.bytes.data(), sizeof out->id.bytes);
    out->subdevice = info.sub_device;
    // strnlen stops at the limit, so a name that is longer, or lacks a NUL within the limit, is
    // cut rather than overrun.
    std::memcpy(out->name, info.name, strnlen(info.name, sizeof out->name - 1));
    out->device_flag = info.system_default;
    // Any set fake bit becomes exactly 1.
    out->fake = (info.type & kDeviceTypeFake) != 0 ? 1 : 0;
}

void ToOutputDeviceInfo(const DeviceInfo& info, ZEL_OutputDeviceInfo* out) {
    // The output record is the input record followed by the render type.
    static_assert(offsetof(ZEL_OutputDeviceInfo, render_type) == sizeof(ZEL_InputDeviceInfo));
    ZEL_InputDeviceInfo common;
    ToInputDeviceInfo(info, &common);
    // The whole record is zeroed before the copy, so any bytes beyond the common part and the
    // render type stay 0.
    std::memset(out, 0, sizeof *out);
    std::memcpy(out, &common, sizeof common);
    out->render_type = RenderTypeFromDeviceType(info.type);
}

DeviceGUID ToDeviceGUID(const ZEL_DeviceGUID& guid) {
    DeviceGUID result;
    std::memcpy(result.bytes.data(), guid.bytes, result.bytes.size());
    return result;
}

ZEL_DeviceGUID ToZelDeviceGUID(const DeviceGUID& guid) {
    ZEL_DeviceGUID result;
    std::memcpy(result.bytes, guid.bytes.data(), sizeof result.bytes);
    return result;
}
