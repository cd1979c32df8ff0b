#pragma once
// A small model of the wire encodings, written apart from the library, against which the golden byte tables
// are checked: the scramble stream, big-endian integers and 7-bit variable-length integers.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/external_tool.h"

namespace wiremodel {

inline std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

inline std::string Hex(const std::string& s) { return zeltest::ToHex(s.data(), s.size()); }

// The stream that seed s starts: each step s <- (73 s + 5) mod 256.
inline std::vector<int> Stream(int seed, size_t n) {
    std::vector<int> stream;
    int s = seed;
    for (size_t i = 0; i < n; ++i) {
        s = (s * 73 + 5) % 256;
        stream.push_back(s);
    }
    return stream;
}

// A plain datagram (header and fields) as it goes out scrambled with seed.
inline std::string Scrambled(const std::string& plain, int seed) {
    std::string out = plain;
    const std::vector<int> stream = Stream(seed, plain.size());
    for (size_t i = 2; i < out.size(); ++i) out[i] = static_cast<char>(static_cast<uint8_t>(out[i]) ^ stream[i - 2]);
    out.push_back(static_cast<char>(seed));
    return out;
}

// The value's 7-bit digits, most significant first, every byte but the last with 0x80 set.
inline std::string VarUInt(unsigned __int128 value) {
    std::vector<int> digits;
    do {
        digits.insert(digits.begin(), static_cast<int>(value % 128));
        value /= 128;
    } while (value != 0);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) out.push_back(static_cast<char>(digits[i] + (i + 1 < digits.size() ? 128 : 0)));
    return out;
}

inline std::string BigEndian(uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
    return out;
}

inline std::string String(const std::string& bytes) { return VarUInt(bytes.size()) + bytes; }

}  // namespace wiremodel
