/*
 * Formats a device's identifier and type bits as text for the status dump.
 */
#include "audio/devices/device_types.h"

#include "foundation/file_io.h"

uint32_t DeviceGUID::Tag() const {
    // The first byte is the most significant, so tags built by DeviceTag from the same four
    // characters compare equal.
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

std::string DeviceGUIDToString(const DeviceGUID& guid) {
    static const char kDigits[] = "0123456789ABCDEF";
    // The first four bytes are copied unchanged as characters, not as hexadecimal.
    std::string text(reinterpret_cast<const char*>(guid.bytes.data()), 4);
    for (size_t i = 4; i < guid.bytes.size(); ++i) {
        // The high nibble comes first, so a byte of 0x3C prints as 3C.
        text += kDigits[guid.bytes[i] >> 4];
        text += kDigits[guid.bytes[i] & 0xF];
    }
    return text;
}

void PrintDeviceTypeWords(FileIO& out, uint32_t type) {
    static const struct {
        uint32_t bit;
        const char* word;
    } kWords[] = {
        {kDeviceTypeCapture, " CAPTURE"},         {kDeviceTypeOutput, " OUTPUT"},
        {kDeviceTypeGenericOutput, " GENERIC OUTPUT"}, {kDeviceTypeHeadphones, " HEADPHONES"},
        {kDeviceTypeStereoSpeakers, " STEREOSPEAKERS"}, {kDeviceType51Speakers, " 5.1 SPEAKERS"},
        {kDeviceType71Speakers, " 7.1 SPEAKERS"}, {kDeviceTypeFake, " FAKE"},
        {kDeviceTypeFile, " FILE"},               {kDeviceTypeAutoDefault, " AUTO_DEFAULT"},
    };
    // Bits that are not in the table print nothing; type 0x3 prints " CAPTURE OUTPUT".
    if (type == 0) out.Printf(" UNKNOWN");
    for (const auto& entry : kWords) {
        if (type & entry.bit) out.Printf("%s", entry.word);
    }
}
