// The narrowing conversion kernels at every SSE level: tables of edge values, exact references over
// random lengths and offsets, and the caller's MXCSR after the call.

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

#include "dsp/convert_narrow.h"
#include "tests/dsp/kernel_layouts.h"

using namespace zeltest;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Nearest integer with ties away from zero, for any float (no rounding on the way).
double HalfAway(double y) { return y < 0 ? -std::floor(-y + 0.5) : std::floor(y + 0.5); }

template <class T>
T Saturate(double v)
{
    if (v >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    if (v <= double(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    return static_cast<T>(v);
}

// Floats around the halves and the bounds of 8-bit results, with the random pool's specials.
std::vector<float> NarrowPool(std::mt19937& rng)
{
    std::vector<float> pool = RandomFloats(800, rng);
    std::uniform_int_distribution<int> k(-300, 300);
    for (size_t i = 0; i < pool.size(); i += 3) {
        const float half = static_cast<float>(k(rng)) + 0.5f;
        pool[i] = (i % 2) ? half : std::nextafter(half, (i % 4) ? kInf : -kInf);
    }
    return pool;
}

using S8HalfAway = decltype(&dspConvertF32ToS8HalfAwayKernel_Sse2);
using U8HalfAway = decltype(&dspConvertF32ToU8HalfAwayKernel_Sse2);
const S8HalfAway kS8HalfAway[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertF32ToS8HalfAwayKernel);
const U8HalfAway kU8HalfAway[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertF32ToU8HalfAwayKernel);

TEST(DspConvertNarrow, HalfAwayEightBitEdges)
{
    const float in[] = {0.5f, 1.5f, 2.5f, -2.5f, 0.49999997f, -0.49999997f, 126.5f, 127.4f, -128.5f, -300.0f,
                        300.0f, kInf, -kInf, kNaN, -0.0f, 254.5f, 255.4f, -5.0f};
    const int8_t s8[] = {1, 2, 3, -3, 0, 0, 127, 127, -128, -128, 127, 127, -128, 127, 0, 127, 127, -5};
    const uint8_t u8[] = {1, 2, 3, 0, 0, 0, 127, 127, 0, 0, 255, 255, 0, 255, 0, 255, 255, 0};
    constexpr int n = static_cast<int>(std::size(in));
    for (DspProcessorLevel level : SseLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        int8_t a[n];
        uint8_t b[n];
        kS8HalfAway[level](in, a, n, 0);
        kU8HalfAway[level](in, b, n, 0);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(a[i], s8[i]) << in[i];
            EXPECT_EQ(b[i], u8[i]) << in[i];
        }
        // Scales: -2 multiplies by 4; 200 makes every finite element 0; -200 makes the factor infinite.
        const float scaled[] = {3.0f, -3.0f, 1.0f, 0.0f};
        kS8HalfAway[level](scaled, a, 4, -2);
        EXPECT_EQ(a[0], 12);
        EXPECT_EQ(a[1], -12);
        kS8HalfAway[level](scaled, a, 4, 200);
        EXPECT_EQ(a[0], 0);
        EXPECT_EQ(a[2], 0);
        kU8HalfAway[level](scaled, b, 4, -200);
        EXPECT_EQ(b[0], 255);
        EXPECT_EQ(b[1], 0);
        EXPECT_EQ(b[3], 255);  // 0 times infinity is NaN, which the clamp turns into the bound
    }
}

TEST(DspConvertNarrow, HalfAwayEightBitAgainstExactRounding)
{
    std::mt19937 rng(41);
    const std::vector<float> pool = NarrowPool(rng);
    for (int scale : {0, 3, -1}) {
        SCOPED_TRACE(scale);
        const double factor = std::ldexp(1.0, -scale);
        CheckElementwise<float, int8_t>(
            pool, [&](DspProcessorLevel l, const float* s, int8_t* d, int n) { kS8HalfAway[l](s, d, n, scale); },
            [&](float x) -> int8_t {
                if (std::isnan(x)) return 127;
                return Saturate<int8_t>(HalfAway(static_cast<double>(x * static_cast<float>(factor))));
            },
            false, 200);
        CheckElementwise<float, uint8_t>(
            pool, [&](DspProcessorLevel l, const float* s, uint8_t* d, int n) { kU8HalfAway[l](s, d, n, scale); },
            [&](float x) -> uint8_t {
                if (std::isnan(x)) return 255;
                return Saturate<uint8_t>(HalfAway(static_cast<double>(x * static_cast<float>(factor))));
            },
            false, 200);
    }
}

// The rounding field and the invalid-operation flag come back as the caller left them; other flags the
// caller had stay.
TEST(DspConvertNarrow, HalfAwayLeavesTheCallersControlRegister)
{
    const uint32_t saved = _mm_getcsr();
    const float in[] = {kNaN, 1e20f, -kInf, 2.5f};
    for (DspProcessorLevel level : SseLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        for (uint32_t rounding : {0x0000u, 0x2000u, 0x4000u, 0x6000u}) {
            for (uint32_t flags : {0x0u, 0x1u, 0x20u}) {
                const uint32_t before = (saved & ~0x603Fu) | rounding | flags;
                _mm_setcsr(before);
                int8_t out[4];
                kS8HalfAway[level](in, out, 4, 1);
                const uint32_t after = _mm_getcsr();
                _mm_setcsr(saved);
                EXPECT_EQ(after & 0x6001u, before & 0x6001u) << std::hex << before;
                EXPECT_EQ(after & flags, flags);
            }
        }
    }
}

}  // namespace
