#pragma once
// How every audio device, real or fake, is known: its 24-byte identifier, its type bits and the record
// through which device lists are handed out.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Bytes 0 to 3: a four-character tag in reading order ("dxid", "dxod", "INUL", "ONUL", "IFIL", "OFIL");
// bytes 4 to 23: what the tag says (a sound-system device id padded with zeros, or a digest).
struct DeviceGUID {
    std::array<uint8_t, 24> bytes{};

    friend bool operator==(const DeviceGUID&, const DeviceGUID&) = default;
    // Bytewise from byte 0, as unsigned bytes.
    friend std::strong_ordering operator<=>(const DeviceGUID& a, const DeviceGUID& b) {
        const int c = std::memcmp(a.bytes.data(), b.bytes.data(), a.bytes.size());
        return c < 0 ? std::strong_ordering::less
                     : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
    }
};
static_assert(sizeof(DeviceGUID) == 24);

// The tag characters, then the 20 further bytes as upper-case hexadecimal: 44 characters.
std::string DeviceGUIDToString(const DeviceGUID& guid);

// Bit set held by every device.
using DeviceType = uint32_t;
enum : DeviceType {
    DEVICE_TYPE_UNKNOWN = 0,
    DEVICE_TYPE_CAPTURE = 0x1,
    DEVICE_TYPE_OUTPUT = 0x2,
    DEVICE_TYPE_AUTO_DEFAULT = 0x4,
    DEVICE_TYPE_FILE = 0x8,
    DEVICE_TYPE_FAKE = 0x10,
    DEVICE_TYPE_GENERIC_OUTPUT = 0x80,
    DEVICE_TYPE_HEADPHONES = 0x100,
    DEVICE_TYPE_STEREO_SPEAKERS = 0x200,
    DEVICE_TYPE_51_SPEAKERS = 0x400,
    DEVICE_TYPE_71_SPEAKERS = 0x800,
};

// The words a device's status line prints for its type, each with a leading blank, in the fixed order;
// " UNKNOWN" when no bit is set.
std::string DeviceTypeWords(DeviceType type);

// One listed device or sub-device.
struct DeviceInfo {
    DeviceGUID guid;
    uint32_t sub_device = 0;  // 0 for a device without sub-devices, else 1 to n
    char name[256] = {};      // at most 255 characters, NUL-terminated
    DeviceType type = DEVICE_TYPE_UNKNOWN;
    uint32_t system_default = 0;
};
static_assert(sizeof(DeviceInfo) == 292);
static_assert(offsetof(DeviceInfo, sub_device) == 24);
static_assert(offsetof(DeviceInfo, name) == 28);
static_assert(offsetof(DeviceInfo, type) == 284);
static_assert(offsetof(DeviceInfo, system_default) == 288);
