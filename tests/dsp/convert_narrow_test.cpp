// The narrowing conversion kernels at every SSE level: tables of edge values, exact references over
// random lengths and offsets, and the caller's MXCSR after the call.

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

#include "dsp/convert_narrow.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/kernel_layouts.h"

using namespace zeltest;

namespace {

// Nearest integer with ties away from zero, for any float (no rounding on the way).
double HalfAway(double y) { return y < 0 ? -std::floor(-y + 0.5) : std::floor(y + 0.5); }

// Clamps v to T's range, bounds included, and casts the rest toward zero. Callers handle NaN
// first, since neither comparison holds for it.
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
    // Every third element becomes an exact half k + 0.5, with k in -300..300, at odd indices, or
    // its neighbour one ulp away at even ones: toward +infinity when i % 4 is 2 and toward
    // -infinity when it is 0. So indices 0, 3, 6, 9 go below, exact, above, exact.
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
    // 0.49999997 is the largest float below one half: adding 0.5 in single precision would tie up
    // to 1.0, yet the expected result is 0. NaN gives the upper bound of each type, -0.0 gives 0,
    // and values past the range saturate.
    const float in[] = {0.5f, 1.5f, 2.5f, -2.5f, 0.49999997f, -0.49999997f, 126.5f, 127.4f, -128.5f, -300.0f,
                        300.0f, kInf, -kInf, kNaN, -0.0f, 254.5f, 255.4f, -5.0f};
    const int8_t s8[] = {1, 2, 3, -3, 0, 0, 127, 127, -128, -128, 127, 127, -128, 127, 0, 127, 127, -5};
    const uint8_t u8[] = {1, 2, 3, 0, 0, 0, 127, 127, 0, 0, 255, 255, 0, 255, 0, 255, 255, 0};
    constexpr int n = static_cast<int>(std::size(in));
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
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
        // factor = 2^-scale. The reference scales in single precision, as the kernels do, and then
        // rounds the product exactly in double.
        const double factor = std::ldexp(1.0, -scale);
        CheckElementwise<float, int8_t>(
            pool, [&](DspProcessorLevel l, const float* s, int8_t* d, int n) { kS8HalfAway[l](s, d, n, scale); },
            [&](float x) -> int8_t {
                // NaN maps to the type's upper bound, as in the edge table.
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
    // MXCSR layout: bits 13 and 14 hold the rounding field (0x6000) and bits 0 to 5 the exception
    // flags (0x3F); 0x1 is the invalid-operation flag and 0x20 the precision flag.
    const uint32_t saved = _mm_getcsr();
    const float in[] = {kNaN, 1e20f, -kInf, 2.5f};
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        // All four rounding modes, each with no flag, the invalid flag, or the precision flag set
        // beforehand.
        for (uint32_t rounding : {0x0000u, 0x2000u, 0x4000u, 0x6000u}) {
            for (uint32_t flags : {0x0u, 0x1u, 0x20u}) {
                // The saved register with its rounding field and flags cleared, then the chosen
                // ones put in; masks and other bits stay as saved.
                const uint32_t before = (saved & ~0x603Fu) | rounding | flags;
                _mm_setcsr(before);
                int8_t out[4];
                kS8HalfAway[level](in, out, 4, 1);
                const uint32_t after = _mm_getcsr();
                // Restored before any expectation, so the test framework runs under the saved
                // state.
                _mm_setcsr(saved);
                // Whatever the kernel met among NaN, 1e20 and -infinity, the invalid flag and the
                // rounding field must read as they did before the call.
                EXPECT_EQ(after & 0x6001u, before & 0x6001u) << std::hex << before;
                // Flags the caller had set, precision included, must still be set.
                EXPECT_EQ(after & flags, flags);
            }
        }
    }
}

// The kernels with a rounding argument: y = x * 2^-scale in single precision (double for the F64
// source), clamped, rounded (truncated or to nearest even), saturated; NaN sources give 0.
template <class T>
T RoundAndSaturate(double y, int rounding)
{
    // Rounding 0 truncates. Any other value rounds with nearbyint under the current rounding mode,
    // which is round to nearest even unless changed, so 1 and 7 are checked alike.
    const double r = rounding == 0 ? std::trunc(y) : std::nearbyint(y);
    return Saturate<T>(r);
}

using S8Kernel = decltype(&dspConvertF32ToS8Kernel_Sse2);
using U8Kernel = decltype(&dspConvertF32ToU8Kernel_Sse2);
using U16Kernel = decltype(&dspConvertF32ToU16Kernel_Sse2);
using F64S32Kernel = decltype(&dspConvertF64ToS32Kernel_Sse2);
using S32Kernel = decltype(&dspConvertF32ToS32Kernel_Sse2);
const S8Kernel kS8[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertF32ToS8Kernel);
const U8Kernel kU8[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertF32ToU8Kernel);
const U16Kernel kU16[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertF32ToU16Kernel);
const F64S32Kernel kF64S32[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertF64ToS32Kernel);
const S32Kernel kS32[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertF32ToS32Kernel);

TEST(DspConvertNarrow, RoundingKernelsAgainstExactRounding)
{
    std::mt19937 rng(42);
    std::vector<float> pool = NarrowPool(rng);
    // Values around the 16- and 32-bit bounds too.
    for (size_t i = 1; i < pool.size(); i += 17) pool[i] = std::ldexp(pool[i] > 0 ? 1.0f : -1.0f, 31) * (1.0f + (i % 5) * 1e-3f);
    // Every 19th element from index 2 becomes 65532 to 65538, around the 16-bit unsigned bound.
    for (size_t i = 2; i < pool.size(); i += 19) pool[i] = 65535.0f + static_cast<float>(i % 7) - 3.0f;
    std::vector<double> doubles(pool.begin(), pool.end());
    // In the double pool only, every 13th element from index 3 becomes INT32_MAX plus a multiple
    // of 0.3 from -1.2 to 1.2, so rounding is tested right at the bound.
    for (size_t i = 3; i < doubles.size(); i += 13) doubles[i] = 2147483647.0 + (double(i % 9) - 4.0) * 0.3;
    // For rounding 7 the reference behaves exactly as for 1.
    for (int rounding : {0, 1, 7}) {
        for (int scale : {0, 2, -3}) {
            SCOPED_TRACE(::testing::Message() << "rounding " << rounding << " scale " << scale);
            const float f = std::ldexp(1.0f, -scale);
            // Scale 0 uses x as it is; otherwise x is first scaled in single precision, then
            // rounded exactly in double.
            auto y = [&](float x) { return static_cast<double>(scale ? x * f : x); };
            CheckElementwise<float, int8_t>(
                pool, [&](DspProcessorLevel l, const float* s, int8_t* d, int n) { kS8[l](s, d, n, rounding, scale); },
                [&](float x) { return std::isnan(x) ? int8_t{0} : RoundAndSaturate<int8_t>(y(x), rounding); }, false, 100);
            CheckElementwise<float, uint8_t>(
                pool, [&](DspProcessorLevel l, const float* s, uint8_t* d, int n) { kU8[l](s, d, n, rounding, scale); },
                [&](float x) { return std::isnan(x) ? uint8_t{0} : RoundAndSaturate<uint8_t>(y(x), rounding); }, false, 100);
            CheckElementwise<float, uint16_t>(
                pool, [&](DspProcessorLevel l, const float* s, uint16_t* d, int n) { kU16[l](s, d, n, rounding, scale); },
                [&](float x) { return std::isnan(x) ? uint16_t{0} : RoundAndSaturate<uint16_t>(y(x), rounding); }, false, 100);
            CheckElementwise<float, int32_t>(
                pool, [&](DspProcessorLevel l, const float* s, int32_t* d, int n) { kS32[l](s, d, n, rounding, scale); },
                [&](float x) { return std::isnan(x) ? 0 : RoundAndSaturate<int32_t>(y(x), rounding); }, false, 100);
            CheckElementwise<double, int32_t>(
                doubles, [&](DspProcessorLevel l, const double* s, int32_t* d, int n) { kF64S32[l](s, d, n, rounding, scale); },
                [&](double x) {
                    // The double source is scaled in double.
                    return std::isnan(x) ? 0 : RoundAndSaturate<int32_t>(scale ? x * static_cast<double>(f) : x, rounding);
                },
                false, 100);
        }
    }
}

TEST(DspConvertNarrow, RoundingKernelEdges)
{
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        const float s8in[] = {2.5f, 3.5f, -2.5f, -2.7f, 300.0f, -300.0f, kInf, -kInf, kNaN, -kNaN, -0.0f};
        int8_t s8[11];
        // Rounding 1 is to nearest even: 2.5 → 2, 3.5 → 4, -2.5 → -2, -2.7 → -3; rounding 0 then
        // truncates -2.7 to -2. NaN of either sign gives 0, and infinities saturate.
        kS8[level](s8in, s8, 11, 1, 0);
        EXPECT_EQ(std::vector<int>(s8, s8 + 11), (std::vector<int>{2, 4, -2, -3, 127, -128, 127, -128, 0, 0, 0}));
        kS8[level](s8in, s8, 11, 0, 0);
        EXPECT_EQ(std::vector<int>(s8, s8 + 11), (std::vector<int>{2, 3, -2, -2, 127, -128, 127, -128, 0, 0, 0}));
        const float u8in[] = {-5.0f, 255.4f, kNaN, 255.6f, kInf};
        uint8_t u8[5];
        // 255.4 rounds to 255, and 255.6 rounds to 256, which saturates to 255.
        kU8[level](u8in, u8, 5, 1, 0);
        EXPECT_EQ(std::vector<int>(u8, u8 + 5), (std::vector<int>{0, 255, 0, 255, 255}));
        const float u16in[] = {65535.4f, 3.0e9f, -1.0f, kNaN, kInf, -kInf, 32767.5f};
        uint16_t u16[7];
        kU16[level](u16in, u16, 7, 1, 0);
        // 32767.5 ties to the even 32768; 3.0e9 saturates high and -1 saturates low.
        EXPECT_EQ(std::vector<int>(u16, u16 + 7), (std::vector<int>{65535, 65535, 0, 0, 65535, 0, 32768}));
        // 2147483520 is 2^31 - 128, the largest float below 2^31, which must convert exactly
        // rather than saturate.
        const float s32in[] = {3.0e9f, -3.0e9f, kNaN, kInf, -kInf, 5.0f, 2147483520.0f};
        int32_t s32[7];
        kS32[level](s32in, s32, 7, 1, 0);
        EXPECT_EQ(std::vector<int32_t>(s32, s32 + 6), (std::vector<int32_t>{INT32_MAX, INT32_MIN, 0, INT32_MAX, INT32_MIN, 5}));
        EXPECT_EQ(s32[6], 2147483520);
        kS32[level](s32in + 5, s32, 1, 1, 1);
        EXPECT_EQ(s32[0], 2);  // 2.5 to even
        kS32[level](s32in + 5, s32, 1, 0, 1);
        EXPECT_EQ(s32[0], 2);
        // 2147483647.4 rounds into range, while -2147483648.6 rounds to -2147483649 and saturates.
        const double f64in[] = {2147483647.4, -2147483648.6, std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300};
        int32_t f64[5];
        kF64S32[level](f64in, f64, 5, 1, 0);
        EXPECT_EQ(std::vector<int32_t>(f64, f64 + 5), (std::vector<int32_t>{INT32_MAX, INT32_MIN, 0, INT32_MAX, INT32_MIN}));
        // Scale 200: every finite element 0; scale -2: 3.0 gives 12.
        const float scaled[] = {3.0f, -1e30f, 1e30f};
        kS32[level](scaled, s32, 3, 1, 200);
        EXPECT_EQ(std::vector<int32_t>(s32, s32 + 3), (std::vector<int32_t>{0, 0, 0}));
        kS8[level](scaled, s8, 1, 1, -2);
        EXPECT_EQ(s8[0], 12);
    }
}

using U16HalfAway = decltype(&dspConvertF32ToU16HalfAwayKernel_Sse2);
using F64S32HalfAway = decltype(&dspConvertF64ToS32HalfAwayKernel_Sse2);
using S32HalfAway = decltype(&dspConvertF32ToS32HalfAwayKernel_Sse2);
const U16HalfAway kU16HalfAway[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertF32ToU16HalfAwayKernel);
const F64S32HalfAway kF64S32HalfAway[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertF64ToS32HalfAwayKernel);
const S32HalfAway kS32HalfAway[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertF32ToS32HalfAwayKernel);

TEST(DspConvertNarrow, WideHalfAwayKernels)
{
    std::mt19937 rng(43);
    const std::vector<float> pool = NarrowPool(rng);
    const std::vector<double> doubles(pool.begin(), pool.end());
    for (int scale : {0, 3, -2}) {
        SCOPED_TRACE(scale);
        const float f = std::ldexp(1.0f, -scale);
        auto y = [&](float x) { return static_cast<double>(scale ? x * f : x); };
        CheckElementwise<float, uint16_t>(
            pool, [&](DspProcessorLevel l, const float* s, uint16_t* d, int n) { kU16HalfAway[l](s, d, n, scale); },
            [&](float x) { return std::isnan(x) ? uint16_t{0} : Saturate<uint16_t>(HalfAway(y(x))); }, false, 100);
        CheckElementwise<float, int32_t>(
            pool, [&](DspProcessorLevel l, const float* s, int32_t* d, int n) { kS32HalfAway[l](s, d, n, scale); },
            [&](float x) {
                // For the single-precision 32-bit half-away kernel a NaN saturates by its sign
                // bit; the 16-bit kernel gives 0, and the double-source kernel gives INT32_MAX.
                if (std::isnan(x)) return std::signbit(x) ? INT32_MIN : INT32_MAX;
                return Saturate<int32_t>(HalfAway(y(x)));
            },
            false, 100);
        CheckElementwise<double, int32_t>(
            doubles, [&](DspProcessorLevel l, const double* s, int32_t* d, int n) { kF64S32HalfAway[l](s, d, n, scale); },
            [&](double x) { return std::isnan(x) ? INT32_MAX : Saturate<int32_t>(HalfAway(scale ? x * double(f) : x)); },
            false, 100);
    }
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        const float in[] = {0.5f, 1.5f, 2.5f, 0.49999997f, 65535.4f, -3.0f, kNaN, kInf};
        uint16_t u16[8];
        kU16HalfAway[level](in, u16, 8, 0);
        EXPECT_EQ(std::vector<int>(u16, u16 + 8), (std::vector<int>{1, 2, 3, 0, 65535, 0, 0, 65535}));
        // The largest double below one half is expected to give 1, and -0.5 gives -1 by ties away
        // from zero.
        const double din[] = {0.49999999999999994, -0.5, 2147483647.0, std::numeric_limits<double>::quiet_NaN(), -1e300};
        int32_t s32[5];
        kF64S32HalfAway[level](din, s32, 5, 0);
        EXPECT_EQ(std::vector<int32_t>(s32, s32 + 5), (std::vector<int32_t>{1, -1, INT32_MAX, INT32_MAX, INT32_MIN}));
        // 8388609 = 2^23 + 1 must stay exact: adding 0.5 in single precision would tie 8388609.5
        // up to 8388610. -2.5 goes away from zero to -3.
        const float fin[] = {-kNaN, kNaN, 3.0e9f, -3.0e9f, -2.5f, 0.49999997f, 8388609.0f};
        int32_t r[7];
        kS32HalfAway[level](fin, r, 7, 0);
        EXPECT_EQ(r[0], std::signbit(-kNaN) ? INT32_MIN : INT32_MAX);
        EXPECT_EQ(r[1], INT32_MAX);
        EXPECT_EQ(r[2], INT32_MAX);
        EXPECT_EQ(r[3], INT32_MIN);
        EXPECT_EQ(r[4], -3);
        EXPECT_EQ(r[5], 0);
        EXPECT_EQ(r[6], 8388609);
    }
}

TEST(DspConvertNarrow, Int64RoundingShift)
{
    using Kernel = decltype(&dspConvertS64ToS32Kernel_Sse2);
    const Kernel builds[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertS64ToS32Kernel);
    std::mt19937 rng(44);
    // Half the pool lies within ±2^40, so the shifted results are not all saturated.
    std::vector<int64_t> pool = RandomIntegers<int64_t>(600, rng);
    std::uniform_int_distribution<int64_t> small(-(int64_t{1} << 40), int64_t{1} << 40);
    for (size_t i = 0; i < pool.size(); i += 2) pool[i] = small(rng);
    for (int shift : {1, 4, 13, 31, 32}) {
        SCOPED_TRACE(shift);
        CheckElementwise<int64_t, int32_t>(
            pool, [&](DspProcessorLevel l, const int64_t* s, int32_t* d, int n) { builds[l](s, d, n, shift); },
            [&](int64_t x) {
                // |x| / 2^shift rounded half up, with the sign of x put back.
                const __int128 m = x < 0 ? -__int128{x} : __int128{x};
                // __int128 keeps INT64_MIN's magnitude and the added half from overflowing.
                // Example x = -3, shift 1: (3 + 1) >> 1 = 2, so the result is -2.
                const __int128 q = (m + (__int128{1} << (shift - 1))) >> shift;
                const __int128 r = x < 0 ? -q : q;
                return static_cast<int32_t>(r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : r);
            },
            false, 100);
    }
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        const int64_t in[] = {3, 2, 1, -1, -3, int64_t{1} << 40, -(int64_t{1} << 40), INT64_MAX, INT64_MIN};
        int32_t out[9];
        // Shift 1: 3 → 2, 2 → 1, 1 → 1, -1 → -1, -3 → -2; halves go away from zero.
        builds[level](in, out, 9, 1);
        EXPECT_EQ(std::vector<int32_t>(out, out + 5), (std::vector<int32_t>{2, 1, 1, -1, -2}));
        // ±2^40 >> 4 = ±2^36, which saturates on both sides.
        builds[level](in + 5, out, 4, 4);
        EXPECT_EQ(std::vector<int32_t>(out, out + 4), (std::vector<int32_t>{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}));
        // The limits of int64 do not wrap, even with the largest shift.
        builds[level](in + 7, out, 2, 32);
        EXPECT_EQ(out[0], INT32_MAX);
        EXPECT_EQ(out[1], INT32_MIN);
        // 2^32 - 1 shifted by 1 rounds to 2^31, one past INT32_MAX, so it saturates.
        const int64_t top = (int64_t{1} << 32) - 1;
        builds[level](&top, out, 1, 1);
        EXPECT_EQ(out[0], INT32_MAX);
    }
}

// A caller running toward +infinity with the invalid flag clear: rounding 1 still rounds to nearest,
// and the field and the flag are as they were after the call, whatever it met.
TEST(DspConvertNarrow, RoundingKernelsLeaveTheCallersControlRegister)
{
    const uint32_t saved = _mm_getcsr();
    const float in[] = {2.5f, kNaN, -1e20f, 3.5f};
    const double din[] = {2.5, std::numeric_limits<double>::quiet_NaN(), -1e20, 3.5};
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        // Toward +infinity with the flags clear, toward -infinity with the invalid flag set, and
        // to nearest with the flags clear.
        for (uint32_t before : {(saved & ~0x603Fu) | 0x4000u, (saved & ~0x603Fu) | 0x2001u, saved & ~0x603Fu}) {
            int8_t s8[4];
            uint16_t u16[4];
            int32_t s32[4], f64[4], ha[4];
            _mm_setcsr(before);
            kS8[level](in, s8, 4, 1, 0);
            kU16[level](in, u16, 4, 1, 0);
            kS32[level](in, s32, 4, 1, 0);
            kF64S32[level](din, f64, 4, 1, 0);
            // Read right after each group and before restoring, so each group's effect on the
            // register is seen on its own.
            const uint32_t afterRounding = _mm_getcsr();
            kS32HalfAway[level](in, ha, 4, 0);
            const uint32_t afterHalfAway = _mm_getcsr();
            _mm_setcsr(saved);
            EXPECT_EQ(afterRounding & 0x6001u, before & 0x6001u) << std::hex << before;
            EXPECT_EQ(afterHalfAway & 0x6001u, before & 0x6001u) << std::hex << before;
            // The results follow the rounding argument, not the caller's mode: 2.5 → 2 and 3.5 → 4
            // even toward +infinity, NaN → 0, and -1e20 saturates; the half-away kernel gives 3
            // and 4.
            EXPECT_EQ(std::vector<int>(s8, s8 + 4), (std::vector<int>{2, 0, -128, 4}));
            EXPECT_EQ(std::vector<int>(u16, u16 + 4), (std::vector<int>{2, 0, 0, 4}));
            EXPECT_EQ(std::vector<int32_t>(s32, s32 + 4), (std::vector<int32_t>{2, 0, INT32_MIN, 4}));
            EXPECT_EQ(std::vector<int32_t>(f64, f64 + 4), (std::vector<int32_t>{2, 0, INT32_MIN, 4}));
            EXPECT_EQ(ha[0], 3);
            EXPECT_EQ(ha[3], 4);
        }
    }
}

}  // namespace
