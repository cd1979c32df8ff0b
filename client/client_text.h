#pragma once
// Small helpers for the client's log lines.

#include "audio/devices/device_types.h"

#include <cstdint>
#include <cstring>
#include <string>

// The first `limit` characters of a text; empty for none.
inline std::string CutText(const char* text, size_t limit) {
    return text != nullptr ? std::string(text, strnlen(text, limit)) : std::string();
}

// A room token text as logs may show it: its length and first eight characters only.
std::string MaskedTokenText(const char* tokenText);

// Whether a version text "%u.%u.%u" is one this library accepts (1.0.x, 1.1.x, 1.2.x or exactly 1.3.0).
// Answers false with *parsed false when the text does not hold three numbers.
bool VersionCompatible(const char* version, bool* parsed);

// A device identifier in text forms: its tag as far as its first NUL byte (none for an unset identifier,
// so that no text carries a NUL) and escaped as LogText escapes, then the other 20 bytes as 40 upper-case
// hexadecimal digits.
std::string DeviceGUIDText(const DeviceGUID& guid);
