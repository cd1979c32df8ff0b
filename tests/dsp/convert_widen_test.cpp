// The widening conversion kernels at every SSE level, against exact conversions.

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "dsp/convert_widen.h"
#include "tests/dsp/kernel_layouts.h"

using namespace zeltest;

namespace {

// A kernel takes a source pointer, a destination pointer and an element count.
template <class S, class D>
using Kernel = void (*)(const S*, D*, int);

template <class S, class D>
void CheckExactWidening(const Kernel<S, D> (&builds)[dspLevelCount], std::mt19937& rng)
{
    // Hands CheckElementwise 600 random integers of the source type, a call that dispatches to
    // builds[level], and static_cast<D> as the expected value.
    CheckElementwise<S, D>(
        RandomIntegers<S>(600, rng), [&](DspProcessorLevel level, const S* s, D* d, int n) { builds[level](s, d, n); },
        [](S v) { return static_cast<D>(v); });
}

TEST(DspConvertWiden, IntegersBecomeExactValues)
{
    // One seeded generator serves all six blocks, so each block draws different integers, and
    // every run draws the same ones.
    std::mt19937 rng(5);
    {
        SCOPED_TRACE("S8");
        // The table is indexed by DspProcessorLevel.
        const Kernel<int8_t, float> b[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertS8ToF32Kernel);
        CheckExactWidening(b, rng);
    }
    {
        SCOPED_TRACE("U8");
        const Kernel<uint8_t, float> b[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertU8ToF32Kernel);
        CheckExactWidening(b, rng);
    }
    {
        SCOPED_TRACE("S16");
        const Kernel<int16_t, float> b[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertS16ToF32UnscaledKernel);
        CheckExactWidening(b, rng);
    }
    {
        SCOPED_TRACE("U16");
        const Kernel<uint16_t, float> b[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertU16ToF32Kernel);
        CheckExactWidening(b, rng);
    }
    {
        SCOPED_TRACE("S32 to double");
        const Kernel<int32_t, double> b[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertS32ToF64Kernel);
        CheckExactWidening(b, rng);
    }
    {
        SCOPED_TRACE("S16 to double");
        const Kernel<int16_t, double> b[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertS16ToF64Kernel);
        CheckExactWidening(b, rng);
    }
}

// int32 to float rounds in the caller's mode: 16777217 lies half-way and goes to the even 16777216 under
// rounding to nearest, up under rounding toward +infinity.
TEST(DspConvertWiden, Int32ToFloatRoundsInTheCallersMode)
{
    const Kernel<int32_t, float> builds[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertS32ToF32Kernel);
    std::mt19937 rng(6);
    CheckExactWidening(builds, rng);  // static_cast rounds to nearest too
    const uint32_t saved = _mm_getcsr();
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        // 16777217 is 2^24 + 1, half-way between two floats, so it ties to the even 2^24.
        // 2147483647 rounds up to 2^31.
        const int32_t in[3] = {16777217, -16777217, 2147483647};
        float out[3];
        builds[level](in, out, 3);
        EXPECT_EQ(out[0], 16777216.0f);
        EXPECT_EQ(out[1], -16777216.0f);
        EXPECT_EQ(out[2], 2147483648.0f);
        _mm_setcsr((saved & ~0x6000u) | 0x4000u);  // toward +infinity
        builds[level](in, out, 3);
        const uint32_t after = _mm_getcsr();
        _mm_setcsr(saved);
        // Toward +infinity, 16777217 goes up to 16777218, while -16777217 goes up to -16777216.
        EXPECT_EQ(out[0], 16777218.0f);
        EXPECT_EQ(out[1], -16777216.0f);
        EXPECT_EQ(after & 0x6000u, 0x4000u);
    }
}

// Conversions that round, meet subnormals or NaNs raise flags inside; the caller's register, its own flags
// and rounding field included, is what it was before the call.
TEST(DspConvertWiden, FlagRaisingConversionsLeaveTheCallersMxcsrAsItWas)
{
    const Kernel<int32_t, float> s32[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertS32ToF32Kernel);
    const Kernel<float, double> f32[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertF32ToF64Kernel);
    const Kernel<double, float> f64[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertF64ToF32Kernel);
    using Scaled = decltype(&dspConvertS16ToF64ScaledKernel_Sse2);
    const Scaled s16[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertS16ToF64ScaledKernel);
    const int32_t wide[] = {16777217};
    const int16_t narrow[] = {3};
    const double tenth = 0.1;
    // The bit pattern has an all-ones exponent and a nonzero mantissa with the quiet bit clear, so
    // it is a signalling NaN. memcpy places it without passing it through a float conversion.
    uint32_t signalling = 0x7F800001u;
    float floats[2] = {std::numeric_limits<float>::denorm_min(), 0.0f};
    std::memcpy(&floats[1], &signalling, 4);
    // 0.1 is inexact in float, 1e-300 underflows, and the NaN is quiet.
    const double doubles[] = {0.1, 1e-300, std::numeric_limits<double>::quiet_NaN()};
    struct Case {
        const char* name;
        std::function<void(DspProcessorLevel)> run;
    } cases[] = {
        {"int32 16777217 to float", [&](DspProcessorLevel l) { float d[1]; s32[l](wide, d, 1); }},
        {"int16 times 0.1 to double", [&](DspProcessorLevel l) { double d[1]; s16[l](narrow, d, 1, &tenth); }},
        {"subnormal and signalling NaN to double", [&](DspProcessorLevel l) { double d[2]; f32[l](floats, d, 2); }},
        {"0.1, 1e-300 and NaN to float", [&](DspProcessorLevel l) { float d[3]; f64[l](doubles, d, 3); }},
    };
    const uint32_t saved = _mm_getcsr();
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        // The default word, and one rounding toward +infinity with a divide-by-zero flag of the caller's own.
        for (uint32_t before : {0x1F80u, 0x5F84u}) {
            for (const Case& c : cases) {
                _mm_setcsr(before);
                c.run(level);
                const uint32_t after = _mm_getcsr();
                // The saved register goes back before EXPECT_EQ, so the check itself runs under
                // the test's own state.
                _mm_setcsr(saved);
                EXPECT_EQ(after, before) << c.name << std::hex << ": 0x" << before << " became 0x" << after;
            }
        }
    }
}

TEST(DspConvertWiden, ScaledInt16ToDouble)
{
    using ScaledKernel = void (*)(const int16_t*, double*, int, const double*);
    const ScaledKernel builds[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertS16ToF64ScaledKernel);
    std::mt19937 rng(7);
    const std::vector<int16_t> pool = RandomIntegers<int16_t>(600, rng);
    // An exact power of two, an inexact 0.1, a negative factor, and zero, which yields -0 for
    // negative samples.
    for (double factor : {std::ldexp(1.0, -15), 0.1, -3.0, 0.0}) {
        SCOPED_TRACE(factor);
        CheckElementwise<int16_t, double>(
            pool, [&](DspProcessorLevel level, const int16_t* s, double* d, int n) { builds[level](s, d, n, &factor); },
            [&](int16_t v) { return static_cast<double>(v) * factor; }, false, 100);
    }
}

TEST(DspConvertWiden, FloatAndDouble)
{
    const Kernel<float, double> up[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertF32ToF64Kernel);
    const Kernel<double, float> down[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertF64ToF32Kernel);
    std::mt19937 rng(8);
    const std::vector<float> floats = RandomFloats(600, rng);
    CheckElementwise<float, double>(
        floats, [&](DspProcessorLevel level, const float* s, double* d, int n) { up[level](s, d, n); },
        [](float v) { return static_cast<double>(v); });

    // Doubles in and beyond the float range, with the edges of the clamp.
    std::vector<double> doubles(600);
    // Mantissas in (-2, 2) with exponents from -160 to 160 span values below float's subnormals
    // and above FLT_MAX.
    std::uniform_real_distribution<double> mantissa(-2.0, 2.0);
    std::uniform_int_distribution<int> exponent(-160, 160);
    for (double& v : doubles) v = std::ldexp(mantissa(rng), exponent(rng));
    const double inf = std::numeric_limits<double>::infinity();
    const double edges[] = {FLT_MAX, -FLT_MAX, std::nextafter(double(FLT_MAX), inf), 1e300, -1e300, inf, -inf,
                            std::numeric_limits<double>::quiet_NaN(), -0.0, 1e-50, 3.4028235677973366e38};
    // Edges sit every 11th slot, so they land at varied positions among the random values.
    for (size_t i = 0; i < std::size(edges); ++i) doubles[11 * i] = edges[i];
    CheckElementwise<double, float>(
        doubles, [&](DspProcessorLevel level, const double* s, float* d, int n) { down[level](s, d, n); },
        [](double v) {
            if (std::isnan(v)) return static_cast<float>(v);
            // The expected value clamps to ±FLT_MAX before narrowing, so overflow and infinity
            // give FLT_MAX. A NaN passes through unclamped.
            return static_cast<float>(std::fmax(-double(FLT_MAX), std::fmin(double(FLT_MAX), v)));
        });
    // Nothing finite overflows: the largest double below the rounding edge and +infinity both give FLT_MAX.
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        const double in[3] = {1e39, inf, -inf};
        float out[3];
        down[level](in, out, 3);
        EXPECT_EQ(out[0], FLT_MAX);
        EXPECT_EQ(out[1], FLT_MAX);
        EXPECT_EQ(out[2], -FLT_MAX);
    }
}

// Half precision, decoded by its definition: (-1)^s * 2^(e-15) * 1.m, subnormals 2^-14 * 0.m.
double HalfValue(uint16_t h)
{
    // Five exponent bits and ten mantissa bits.
    const int e = (h >> 10) & 31, m = h & 1023;
    const double sign = (h & 0x8000) ? -1.0 : 1.0;
    if (e == 31) return m ? std::numeric_limits<double>::quiet_NaN() : sign * std::numeric_limits<double>::infinity();
    // Subnormals are m * 2^-24, the same as 2^-14 * 0.m.
    if (e == 0) return sign * std::ldexp(double(m), -24);
    // (1024 + m) * 2^(e-25) equals 1.m * 2^(e-15). For example, e = 15, m = 0 gives 1.
    return sign * std::ldexp(double(1024 + m), e - 25);
}

// An independent half encoder: |x| as a multiple of the half's step at its binade (2^-24 below 2^-14),
// rounded to nearest even or truncated; overflow to infinity (nearest) or 65504 (truncating).
uint16_t HalfOf(double x, bool nearest)
{
    const uint16_t sign = std::signbit(x) ? 0x8000 : 0;
    if (std::isnan(x)) return sign | 0x7E00;
    const double a = std::fabs(x);
    int e;
    std::frexp(a, &e);  // a = f * 2^e, f in [0.5, 1)
    // frexp puts a in [2^(e-1), 2^e). A half holds 11 significant bits there, so the step is
    // 2^(e-11): a = 1 gives e = 1 and a step of 2^-10. Below 2^-14 the step is fixed at 2^-24.
    const int stepExp = a < std::ldexp(1.0, -14) ? -24 : e - 11;
    const double units = a / std::ldexp(1.0, stepExp);  // exact
    const double q = nearest ? std::nearbyint(units) : std::trunc(units);
    const double v = q * std::ldexp(1.0, stepExp);
    // Infinity stays infinity even when truncating. Only finite overflow truncates to 65504.
    if (std::isinf(a) && !nearest) return sign | 0x7C00;
    // v is tested after rounding. At [32768, 65536) the step is 32: 65519 becomes 2047.47 units,
    // which rounds to 65504, while 65520 is 2047.5 units, which ties to 2048 and overflows.
    if (v > 65504.0) return sign | (nearest ? 0x7C00 : 0x7BFF);
    if (v == 0) return sign;
    int ve;
    // Rounding can carry v into the next binade, so its exponent is taken again.
    std::frexp(v, &ve);
    // A value rounded up from just below 2^-14 equals 2^-14 and takes the normal path instead.
    if (v < std::ldexp(1.0, -14)) return sign | static_cast<uint16_t>(v / std::ldexp(1.0, -24));
    // frexp's exponent is one above the binade's, and 15 is the half's bias.
    const int biased = ve - 1 + 15;
    // v over its step lies in [1024, 2048); subtracting 1024 removes the implicit bit.
    const int mantissa = static_cast<int>(v / std::ldexp(1.0, ve - 11)) - 1024;
    return sign | static_cast<uint16_t>(biased << 10 | mantissa);
}

TEST(DspConvertHalf, EveryHalfToFloat)
{
    using Kernel = decltype(&dspConvertF16ToF32Kernel_Sse2);
    const Kernel builds[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertF16ToF32Kernel);
    std::vector<uint16_t> all(65536);
    // Every 16-bit pattern, NaNs and both zeros included.
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint16_t>(i);
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        std::vector<float> out(all.size());
        builds[level](all.data(), out.data(), static_cast<int>(all.size()));
        for (size_t i = 0; i < all.size(); ++i) {
            const double want = HalfValue(all[i]);
            // The sign is checked apart from the value so that -0 and +0 differ, except for NaNs.
            ASSERT_TRUE(SameElement(out[i], static_cast<float>(want)) && (std::isnan(want) || std::signbit(out[i]) == std::signbit(want)))
                << std::hex << i;
        }
        const uint16_t edges[] = {0x0001, 0x03FF, 0x7BFF, 0xFC00, 0x7E00, 0x8000};
        float e[6];
        builds[level](edges, e, 6);
        EXPECT_EQ(e[0], std::ldexp(1.0f, -24));
        EXPECT_EQ(e[1], 1023 * std::ldexp(1.0f, -24));
        EXPECT_EQ(e[2], 65504.0f);
        EXPECT_EQ(e[3], -std::numeric_limits<float>::infinity());
        EXPECT_TRUE(std::isnan(e[4]));
        // -0 must come out with only the sign bit set.
        EXPECT_EQ(BitsOf(e[5]), 0x80000000u);
    }
    CheckElementwise<uint16_t, float>(
        all, [&](DspProcessorLevel l, const uint16_t* s, float* d, int n) { builds[l](s, d, n); },
        [](uint16_t h) { return static_cast<float>(HalfValue(h)); }, false, 200);
}

TEST(DspConvertHalf, FloatToHalfAgainstAnIndependentEncoder)
{
    using Kernel = decltype(&dspConvertF32ToF16Kernel_Sse2);
    const Kernel builds[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertF32ToF16Kernel);
    std::mt19937 rng(12);
    std::vector<float> pool = RandomFloats(3000, rng);
    // Every half and the points half-way between neighbours, where the rounding shows.
    for (uint32_t h = 0; h < 0x7C00; h += 7) {
        const double v = HalfValue(static_cast<uint16_t>(h)), next = HalfValue(static_cast<uint16_t>(h + 1));
        pool.push_back(static_cast<float>(h % 2 ? v : -v));
        pool.push_back(static_cast<float>((v + next) / 2));
    }
    // Results in the half's subnormal range are rounded twice: first by the product that scales them
    // (to nearest, on a grid 2^13 finer), then to the half.
    auto reference = [](float x, bool nearest) {
        double a = x;
        // The grid is 2^-37, which is 2^-24 divided by 2^13.
        if (std::fabs(a) < std::ldexp(1.0, -14)) a = std::nearbyint(a * std::ldexp(1.0, 37)) * std::ldexp(1.0, -37);
        if (std::isnan(x)) {
            const uint16_t sign = std::signbit(x) ? 0x8000 : 0;
            // Truncation gives a quiet NaN carrying the float's mantissa shifted right by 13.
            // Nearest gives 0x7FFF. Both keep the sign.
            return static_cast<uint16_t>(sign | (nearest ? 0x7FFF : 0x7E00 | ((BitsOf(x) >> 13) & 0x1FF)));
        }
        // copysign keeps the sign of x even when a rounded to zero.
        return HalfOf(std::copysign(std::fabs(a), x), nearest);
    };
    for (int rounding : {1, 0}) {
        SCOPED_TRACE(rounding);
        CheckElementwise<float, uint16_t>(
            pool, [&](DspProcessorLevel l, const float* s, uint16_t* d, int n) { builds[l](s, d, n, rounding); },
            [&](float x) { return reference(x, rounding != 0); }, false, 300);
    }
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        const float in[] = {65519.0f, 65520.0f, 1.0e30f, -0.0f, 1.0e-7f, std::numeric_limits<float>::infinity()};
        uint16_t out[6];
        builds[level](in, out, 6, 1);
        // 65519 gives the largest finite half, and 65520 ties up to infinity. 1e-7 is about 1.68
        // steps of 2^-24, so it rounds to 2.
        EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{0x7BFF, 0x7C00, 0x7C00, 0x8000, 0x0002, 0x7C00}));
        // Truncating turns 1e30 into 65504 but leaves infinity infinite.
        builds[level](in, out, 6, 0);
        EXPECT_EQ(out[0], 0x7BFF);
        EXPECT_EQ(out[2], 0x7BFF);
        EXPECT_EQ(out[5], 0x7C00);
    }
}

TEST(DspConvertHalf, EveryInt16ToHalf)
{
    using Kernel = decltype(&dspConvertS16ToF16Kernel_Sse2);
    const Kernel builds[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertS16ToF16Kernel);
    std::vector<int16_t> all(65536);
    // i - 32768 covers every int16 value in order.
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int16_t>(i - 32768);
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        for (int rounding : {1, 0}) {
            std::vector<uint16_t> out(all.size());
            builds[level](all.data(), out.data(), static_cast<int>(all.size()), rounding);
            for (size_t i = 0; i < all.size(); ++i)
                ASSERT_EQ(out[i], HalfOf(all[i], rounding != 0)) << all[i] << " rounding " << rounding;
        }
        const int16_t in[] = {2049, 2051, -32768, 32767, 0};
        uint16_t out[5];
        builds[level](in, out, 5, 1);
        // At [2048, 4096) the step is 2: 2049 ties to the even 2048, and 2051 ties up to 2052
        // (mantissa 2). 32767 rounds up to 32768 at step 16.
        EXPECT_EQ(std::vector<int>(out, out + 5), (std::vector<int>{0x6800, 0x6802, 0xF800, 0x7800, 0}));
        builds[level](in, out, 5, 0);
        // Truncation takes 2051 to 2050 and 32767 to 32752.
        EXPECT_EQ(std::vector<int>(out, out + 5), (std::vector<int>{0x6800, 0x6801, 0xF800, 0x77FF, 0}));
    }
    CheckElementwise<int16_t, uint16_t>(
        all, [&](DspProcessorLevel l, const int16_t* s, uint16_t* d, int n) { builds[l](s, d, n, 1); },
        [](int16_t v) { return HalfOf(v, true); }, false, 200);
}

// Every half at a range of scales, both roundings and a caller's mode toward +infinity.
TEST(DspConvertHalf, EveryHalfToInt16)
{
    using Kernel = decltype(&dspConvertF16ToS16Kernel_Sse2);
    const Kernel builds[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertF16ToS16Kernel);
    std::vector<uint16_t> all(65536);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint16_t>(i);
    const uint32_t saved = _mm_getcsr();
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        for (int scale : {-200, -40, -15, -3, 0, 1, 2, 9, 16, 17, 20}) {
            for (int mode : {0, 1, 2}) {  // truncate; nearest; the caller's mode toward +infinity
                std::vector<int16_t> out(all.size());
                // Flags are cleared in both cases. Mode 2 also sets the rounding field toward
                // +infinity and passes rounding 1, so the kernel must follow the caller's mode.
                const uint32_t before = mode == 2 ? ((saved & ~0x603Fu) | 0x4000u) : (saved & ~0x3Fu);
                _mm_setcsr(before);
                builds[level](all.data(), out.data(), static_cast<int>(all.size()), mode == 0 ? 0 : 1, scale);
                const uint32_t after = _mm_getcsr();
                _mm_setcsr(saved);
                // The whole register, flags included, must be unchanged.
                ASSERT_EQ(after, before);
                for (size_t i = 0; i < all.size(); ++i) {
                    const double v = HalfValue(all[i]);
                    int16_t want;
                    if (std::isnan(v)) want = 0;
                    else if (std::isinf(v)) want = v > 0 ? 32767 : -32768;
                    else if (scale > 16) want = 0;
                    else {
                        // ldexp is exact in double: the half 1.5 at scale -3 gives 12.
                        const double y = std::ldexp(v, -scale);
                        const double r = mode == 0 ? std::trunc(y) : mode == 1 ? std::nearbyint(y) : std::ceil(y);
                        want = r > 32767 ? 32767 : r < -32768 ? -32768 : static_cast<int16_t>(r);
                    }
                    ASSERT_EQ(out[i], want) << std::hex << i << std::dec << " scale " << scale << " mode " << mode;
                }
            }
        }
        const uint16_t in[] = {0x7C00, 0xFC00, 0x7E00, 0x4100};
        int16_t out[4];
        // The half with these bits is 2.5, so nearest gives the even 2. A NaN gives 0.
        builds[level](in, out, 4, 1, 0);
        EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{32767, -32768, 0, 2}));
    }
    // A final pass at scale -3 with nearest rounding, through CheckElementwise's own lengths.
    CheckElementwise<uint16_t, int16_t>(
        all, [&](DspProcessorLevel l, const uint16_t* s, int16_t* d, int n) { builds[l](s, d, n, 1, -3); },
        [](uint16_t h) -> int16_t {
            const double v = HalfValue(h);
            if (std::isnan(v)) return 0;
            const double r = std::nearbyint(std::ldexp(v, 3));
            return r > 32767 ? 32767 : r < -32768 ? -32768 : static_cast<int16_t>(r);
        },
        false, 200);
}

}  // namespace
