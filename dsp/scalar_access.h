#pragma once
// Element access of the generic builds. Arrays may start at any byte address, so elements are moved
// with memcpy rather than dereferenced. Internal linkage: only plain (generic) files include this, and
// none of their copies may be shared with a file compiled with other flags.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
namespace scalar {

inline float load(const float* p, size_t i)
{
    float v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(p) + 4 * i, 4);
    return v;
}

inline void store(float* p, size_t i, float v) { std::memcpy(reinterpret_cast<uint8_t*>(p) + 4 * i, &v, 4); }

inline uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }
inline float fromBits(uint32_t b) { return std::bit_cast<float>(b); }

inline bool isNaN(float v) { return (bits(v) & 0x7FFFFFFFu) > 0x7F800000u; }

}  // namespace scalar
}  // namespace
