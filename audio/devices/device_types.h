#pragma once
// What every capture and playback device shares: its type bits, its identifier, the results its operations
// return, and the status line the state dump prints for it.

#include <array>
#include <cstdint>
#include <string>

class FileIO;

// Bit set describing a device; PrintDeviceTypeWords prints the words in the order of this list.
enum DeviceType : uint32_t {
    kDeviceTypeUnknown = 0,
    kDeviceTypeCapture = 0x1,
    kDeviceTypeOutput = 0x2,
    kDeviceTypeGenericOutput = 0x80,
    kDeviceTypeHeadphones = 0x100,
    kDeviceTypeStereoSpeakers = 0x200,
    kDeviceType51Speakers = 0x400,
    kDeviceType71Speakers = 0x800,
    kDeviceTypeFake = 0x10,
    kDeviceTypeFile = 0x8,
    kDeviceTypeAutoDefault = 0x4,
};

// A device identifier: four tag characters ("dxid", "INUL", ...) and 20 further bytes.
struct DeviceGUID {
    std::array<uint8_t, 24> bytes{};

    // The tag's four bytes read as a big-endian number ("INUL" is 1229870412).
    uint32_t Tag() const;
    bool operator==(const DeviceGUID& other) const = default;
    bool operator<(const DeviceGUID& other) const { return bytes < other.bytes; }
};

// A tag of four characters as the big-endian number Tag() gives.
constexpr uint32_t DeviceTag(const char (&text)[5]) {
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

// The tag as characters followed by the other 20 bytes as 40 upper-case hexadecimal digits.
std::string DeviceGUIDToString(const DeviceGUID& guid);

// Results of device operations (engine results).
enum DeviceResult : int32_t {
    kDeviceOk = 0,
    kDeviceNoMemory = 2,
    kDeviceCreateFailed = 6,
    kDeviceCaptureBufferFailed = 7,
    kDeviceClipStartFailed = 16,
    kDeviceCaptureStartFailed = 17,
    kDeviceCaptureLockFailed = 18,
    kDevicePositionFailed = 19,
    kDeviceUnknownSubDevice = 24,
    kDeviceRemoved = 25,
    kDeviceFileOpenFailed = 27,
    kDeviceFileOperationFailed = 28,
    kDeviceFileSizeReached = 29,
    kDeviceFileInUse = 30,
    kDeviceAuHeaderMissing = 31,
    kDeviceAuRateUnsupported = 32,
    kDeviceAuChannelsUnsupported = 33,
    kDeviceAuEncodingUnsupported = 34,
    kDeviceInitTwice = 35,
};

// Prints " UNKNOWN" for type 0, else the word of every set bit in the order of DeviceType.
void PrintDeviceTypeWords(FileIO& out, uint32_t type);
