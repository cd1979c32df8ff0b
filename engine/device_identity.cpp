/*
 * Renders device identifiers and device type bits as text.
 */
#include "engine/device_identity.h"

#include <cstdio>
#include <utility>

std::string DeviceGUIDToString(const DeviceGUID& guid) {
    // The first four bytes are kept as characters; each later byte becomes two uppercase hex
    // digits, so a byte 0x0A appends "0A".
    std::string text(guid.bytes.begin(), guid.bytes.begin() + 4);
    for (size_t i = 4; i < guid.bytes.size(); ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", guid.bytes[i]);
        text += hex;
    }
    return text;
}

std::string DeviceTypeWords(DeviceType type) {
    static constexpr std::pair<DeviceType, const char*> kWords[] = {
        {DEVICE_TYPE_CAPTURE, " CAPTURE"},
        {DEVICE_TYPE_OUTPUT, " OUTPUT"},
        {DEVICE_TYPE_GENERIC_OUTPUT, " GENERIC OUTPUT"},
        {DEVICE_TYPE_HEADPHONES, " HEADPHONES"},
        {DEVICE_TYPE_STEREO_SPEAKERS, " STEREOSPEAKERS"},
        {DEVICE_TYPE_51_SPEAKERS, " 5.1 SPEAKERS"},
        {DEVICE_TYPE_71_SPEAKERS, " 7.1 SPEAKERS"},
        {DEVICE_TYPE_FAKE, " FAKE"},
        {DEVICE_TYPE_FILE, " FILE"},
        {DEVICE_TYPE_AUTO_DEFAULT, " AUTO_DEFAULT"},
    };
    if (type == DEVICE_TYPE_UNKNOWN) return " UNKNOWN";
    std::string words;
    // Each set bit appends its word with a leading space, so output plus headphones gives " OUTPUT
    // HEADPHONES"; a type with none of the listed bits gives an empty string.
    for (const auto& [bit, word] : kWords) {
        if (type & bit) words += word;
    }
    return words;
}
