#include "client/client_text.h"

#include "foundation/log_text.h"

#include <cstdio>
#include <cstring>

std::string MaskedTokenText(const char* tokenText) {
    if (tokenText == nullptr) return "(null)";
    const size_t length = std::strlen(tokenText);
    constexpr size_t kShown = 8;
    return std::string(tokenText, length < kShown ? length : kShown) + "... (" + std::to_string(length) +
           " characters)";
}

bool VersionCompatible(const char* version, bool* parsed) {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    *parsed = version != nullptr && std::sscanf(version, "%u.%u.%u", &major, &minor, &patch) == 3;
    if (!*parsed) return false;
    return major == 1 && (minor <= 2 || (minor == 3 && patch == 0));
}

std::string DeviceGUIDText(const DeviceGUID& guid) {
    std::string text = DeviceGUIDToString(guid);
    const size_t tag = strnlen(text.data(), 4);
    // The tag is the game's to choose: a line break in it must not start a line of the dump.
    return LogText(text.erase(tag, 4 - tag)).c_str();
}
