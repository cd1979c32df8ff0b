#pragma once
// Buffers, values and comparisons of the signal-processing tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dsp/status.h"

namespace zeltest {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

inline uint32_t BitsOf(float v) { return std::bit_cast<uint32_t>(v); }
inline float FromBits(uint32_t b) { return std::bit_cast<float>(b); }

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
        // The pattern repeats every 256 bytes: one period, then copies of it.
        for (size_t i = 0; i < storage_.size() && i < 256; ++i) storage_[i] = Pattern(i);
        for (size_t i = 256; i < storage_.size(); i += 256) std::memcpy(&storage_[i], storage_.data(), std::min<size_t>(256, storage_.size() - i));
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

// Two vectors of 400 random floats, special values included, for the element-wise tests (complex
// tests read them as 200 complex values).
class DspRandomVectors : public ::testing::Test {
protected:
    std::mt19937 rng{2024};
    std::vector<float> a = RandomFloats(400, rng);
    std::vector<float> b = RandomFloats(400, rng);
};

// Calls check(len, offsetA, offsetB) for every length 0 to 200 and every byte offset 0 to 15 of the
// first array, with a second offset that walks through all 16 values as well.
template <class Check>
void ForLengthsAndAlignments(Check&& check)
{
    for (size_t len = 0; len <= 200; ++len)
        for (size_t a = 0; a < 16; ++a) check(len, a, (a * 7 + len) % 16);
}

// One element-wise call over arrays a, b and out of len floats, each at its own byte offset.
struct ElementwiseCase {
    size_t len;
    float* a;
    float* b;
    float* out;
};

// What the call left: its status and the three arrays' contents.
struct ElementwiseResult {
    size_t len;
    DspStatus status;
    std::vector<float> a, b, out;
    uintptr_t aAddress, bAddress, outAddress;
};

// For every length 0 to 200 and alignments 0 to 15: loads the first len values of va and vb into a and
// b, calls run(case) for the status, checks that the guards around all three arrays are intact and
// that a call with len 0 returned -6 and wrote nothing, then hands the result to check(result).
template <class Run, class Check>
void ForEachElementwiseCase(const std::vector<float>& va, const std::vector<float>& vb, Run&& run, Check&& check)
{
    ForLengthsAndAlignments([&](size_t len, size_t offA, size_t offB) {
        GuardedBuffer a(4 * len, offA), b(4 * len, offB), out(4 * len, (offA + 2 * offB + 1) % 16);
        a.Load(va.data(), 4 * len);
        b.Load(vb.data(), 4 * len);
        const DspStatus status = run(ElementwiseCase{len, a.as<float>(), b.as<float>(), out.as<float>()});
        ASSERT_TRUE(a.GuardsIntact() && b.GuardsIntact() && out.GuardsIntact()) << len << " " << offA << " " << offB;
        if (len == 0) {
            ASSERT_EQ(status, dspErrLength);
            ASSERT_TRUE(out.RegionUntouched());
            return;
        }
        check(ElementwiseResult{len, status, a.Read<float>(len), b.Read<float>(len), out.Read<float>(len),
                                reinterpret_cast<uintptr_t>(a.data()), reinterpret_cast<uintptr_t>(b.data()),
                                reinterpret_cast<uintptr_t>(out.data())});
    });
}

// Element-by-element comparison, NaNs matching any NaN; stops at the first difference.
inline ::testing::AssertionResult SameValues(const std::vector<float>& actual, const std::vector<float>& expected)
{
    if (actual.size() != expected.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (size_t i = 0; i < actual.size(); ++i) {
        if (!SameValue(actual[i], expected[i]))
            return ::testing::AssertionFailure() << "element " << i << " of " << actual.size() << ": " << std::hex
                                                 << BitsOf(actual[i]) << " instead of " << BitsOf(expected[i]);
    }
    return ::testing::AssertionSuccess();
}

// The same, bit for bit (NaN payloads included).
inline ::testing::AssertionResult SameBits(const std::vector<float>& actual, const std::vector<float>& expected)
{
    if (actual.size() != expected.size()) return ::testing::AssertionFailure() << "sizes differ";
    if (actual.empty() || std::memcmp(actual.data(), expected.data(), actual.size() * sizeof(float)) == 0)
        return ::testing::AssertionSuccess();
    for (size_t i = 0; i < actual.size(); ++i) {
        if (BitsOf(actual[i]) != BitsOf(expected[i]))
            return ::testing::AssertionFailure() << "element " << i << " of " << actual.size() << ": " << std::hex
                                                 << BitsOf(actual[i]) << " instead of " << BitsOf(expected[i]);
    }
    return ::testing::AssertionSuccess();
}

// Applies f to the first len elements of the inputs.
template <class F>
std::vector<float> Map(size_t len, F&& f)
{
    std::vector<float> out(len);
    for (size_t i = 0; i < len; ++i) out[i] = f(i);
    return out;
}

}  // namespace zeltest
