/*
 * Converts between bytes and unpadded base64url text, using a 64-character alphabet and a reverse
 * table built at compile time. Encoding takes three input bytes per step and writes four
 * characters, or two or three for a short final group. Decoding takes four characters per step,
 * then pads a final group of two or three characters before decoding it.
 */
#include "protocol/base64url.h"

#include <array>
#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Each byte value maps to its alphabet position, or to -1 when it is outside the alphabet, so
// DecodeGroup rejects any other character with one lookup.
constexpr std::array<int8_t, 256> MakeValues() {
    std::array<int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i) values[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    return values;
}

constexpr std::array<int8_t, 256> kValues = MakeValues();

// Decodes four characters into three bytes, of which the first `keep` are appended.
bool DecodeGroup(std::string& output, const char (&group)[4], size_t keep) {
    uint8_t x[4];
    for (int i = 0; i < 4; ++i) {
        const int8_t value = kValues[static_cast<uint8_t>(group[i])];
        if (value < 0) return false;
        x[i] = static_cast<uint8_t>(value);
    }
    // The four 6-bit values make 24 bits, which split into three bytes.
    const char bytes[3] = {static_cast<char>(x[0] << 2 | x[1] >> 4), static_cast<char>(x[1] << 4 | x[2] >> 2),
                           static_cast<char>(x[2] << 6 | x[3])};
    output.append(bytes, keep);
    return true;
}

}  // namespace

bool Base64UrlEncode(std::string& output, std::string_view input) {
    if (input.empty()) return false;
    output.reserve(output.size() + input.size() * 4 / 3 + 4);
    for (size_t i = 0; i < input.size(); i += 3) {
        const size_t left = input.size() - i;
        const uint8_t b0 = static_cast<uint8_t>(input[i]);
        const uint8_t b1 = left > 1 ? static_cast<uint8_t>(input[i + 1]) : 0;
        const uint8_t b2 = left > 2 ? static_cast<uint8_t>(input[i + 2]) : 0;
        const char chars[4] = {kAlphabet[b0 >> 2], kAlphabet[(b0 << 4 | b1 >> 4) & 63],
                               kAlphabet[(b1 << 2 | b2 >> 6) & 63], kAlphabet[b2 & 63]};
        // Example: a 5-byte input gives four characters for bytes 0 to 2, then three characters
        // for the last two bytes, seven in all; zeros stand in for the missing byte.
        output.append(chars, left >= 3 ? 4 : left + 1);
    }
    return true;
}

bool Base64UrlDecode(std::string& output, std::string_view input) {
    if (input.empty()) return false;
    output.reserve(output.size() + input.size() * 3 / 4 + 1);
    size_t i = 0;
    // The subtraction cannot underflow, because i grows by 4 only while at least 4 characters
    // remain.
    for (; input.size() - i >= 4; i += 4) {
        const char group[4] = {input[i], input[i + 1], input[i + 2], input[i + 3]};
        if (!DecodeGroup(output, group, 3)) return false;
    }
    const size_t left = input.size() - i;
    if (left == 0) return true;
    // A single character holds only 6 bits, not enough for a byte.
    if (left == 1) return false;
    // Completed with 'A' (value 0); the left-over low bits of the last character are not checked.
    char group[4] = {'A', 'A', 'A', 'A'};
    for (size_t k = 0; k < left; ++k) group[k] = input[i + k];
    // Example: three left-over characters carry 18 bits and yield two bytes; two characters yield
    // one byte.
    return DecodeGroup(output, group, left - 1);
}
