#pragma once
// Buffers, values and comparisons of the signal-processing tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace zeltest {

inline uint32_t BitsOf(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

inline float FromBits(uint32_t b)
{
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}

inline bool IsNaN(float v) { return (BitsOf(v) & 0x7FFFFFFFu) > 0x7F800000u; }

// Equal bits, or both NaN where a NaN's bits are not part of the result.
inline bool SameValue(float a, float b) { return BitsOf(a) == BitsOf(b) || (IsNaN(a) && IsNaN(b)); }

// Bytes at a chosen distance from a 64-byte boundary, with guard bytes on both sides. The whole
// storage starts with a known pattern, so untouched bytes (the guards, and the region after a refused
// call) can be checked.
class GuardedBuffer {
public:
    static constexpr size_t kGuard = 48;

    GuardedBuffer(size_t bytes, size_t offset) : storage_(bytes + 2 * kGuard + 128), size_(bytes)
    {
        for (size_t i = 0; i < storage_.size(); ++i) storage_[i] = Pattern(i);
        const uintptr_t base = reinterpret_cast<uintptr_t>(storage_.data()) + kGuard;
        start_ = static_cast<size_t>(((base + 63) & ~uintptr_t{63}) - reinterpret_cast<uintptr_t>(storage_.data())) + offset;
    }

    uint8_t* data() { return storage_.data() + start_; }
    template <class T>
    T* as()
    {
        return reinterpret_cast<T*>(data());
    }

    void Load(const void* src, size_t bytes) { std::memcpy(data(), src, bytes); }

    template <class T>
    std::vector<T> Read(size_t count) const
    {
        std::vector<T> out(count);
        if (count) std::memcpy(out.data(), storage_.data() + start_, count * sizeof(T));
        return out;
    }

    ::testing::AssertionResult GuardsIntact() const { return Untouched(0, start_, start_ + size_, storage_.size()); }
    // No byte of the usable region has changed since construction.
    ::testing::AssertionResult RegionUntouched() const { return Untouched(start_, start_ + size_, 0, 0); }

private:
    static uint8_t Pattern(size_t i) { return static_cast<uint8_t>(i * 151 + 7); }

    ::testing::AssertionResult Untouched(size_t from1, size_t to1, size_t from2, size_t to2) const
    {
        for (size_t i = from1; i < to1; ++i)
            if (storage_[i] != Pattern(i)) return ::testing::AssertionFailure() << "byte " << i << " written";
        for (size_t i = from2; i < to2; ++i)
            if (storage_[i] != Pattern(i)) return ::testing::AssertionFailure() << "byte " << i << " written";
        return ::testing::AssertionSuccess();
    }

    std::vector<uint8_t> storage_;
    size_t size_;
    size_t start_;
};

// Floats spread over many magnitudes, with a share of special values (zeros, infinities, NaNs,
// denormals, extremes) when `specials` is set.
inline std::vector<float> RandomFloats(size_t n, std::mt19937& rng, bool specials = true)
{
    static const uint32_t kSpecial[] = {0x00000000, 0x80000000, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000,
                                        0x7F800001, 0x00000001, 0x80000001, 0x007FFFFF, 0x7F7FFFFF, 0xFF7FFFFF,
                                        0x00800000, 0x3F800000, 0xBF000000};
    std::uniform_real_distribution<float> mantissa(-2.0f, 2.0f);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::uniform_int_distribution<int> pick(0, 99);
    std::vector<float> out(n);
    for (float& v : out) {
        if (specials && pick(rng) < 6)
            v = FromBits(kSpecial[static_cast<size_t>(pick(rng)) % (sizeof kSpecial / sizeof kSpecial[0])]);
        else
            v = std::ldexp(mantissa(rng), exponent(rng));
    }
    return out;
}

// Positive normal floats only (the clean blocks of the square root).
inline std::vector<float> RandomPositiveNormals(size_t n, std::mt19937& rng)
{
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    std::uniform_int_distribution<int> exponent(-100, 100);
    std::vector<float> out(n);
    for (float& v : out) v = std::ldexp(mantissa(rng), exponent(rng));
    return out;
}

// Calls check(len, offsetA, offsetB) for every length 0 to 200 and every byte offset 0 to 15 of the
// first array, with a second offset that walks through all 16 values as well.
template <class Check>
void ForLengthsAndAlignments(Check&& check)
{
    for (size_t len = 0; len <= 200; ++len)
        for (size_t a = 0; a < 16; ++a) check(len, a, (a * 7 + len) % 16);
}

}  // namespace zeltest
