// The widening conversion kernels at every SSE level, against exact conversions.

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

#include "dsp/convert_widen.h"
#include "tests/dsp/kernel_layouts.h"

using namespace zeltest;

namespace {

template <class S, class D>
using Kernel = void (*)(const S*, D*, int);

template <class S, class D>
void CheckExactWidening(const Kernel<S, D> (&builds)[dspLevelCount], std::mt19937& rng)
{
    CheckElementwise<S, D>(
        RandomIntegers<S>(600, rng), [&](DspProcessorLevel level, const S* s, D* d, int n) { builds[level](s, d, n); },
        [](S v) { return static_cast<D>(v); });
}

TEST(DspConvertWiden, IntegersBecomeExactValues)
{
    std::mt19937 rng(5);
    {
        SCOPED_TRACE("S8");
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
    for (DspProcessorLevel level : SseLevels()) {
        SCOPED_TRACE(DspLevelName(level));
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
        EXPECT_EQ(out[0], 16777218.0f);
        EXPECT_EQ(out[1], -16777216.0f);
        EXPECT_EQ(after & 0x6000u, 0x4000u);
    }
}

TEST(DspConvertWiden, ScaledInt16ToDouble)
{
    using ScaledKernel = void (*)(const int16_t*, double*, int, const double*);
    const ScaledKernel builds[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspConvertS16ToF64ScaledKernel);
    std::mt19937 rng(7);
    const std::vector<int16_t> pool = RandomIntegers<int16_t>(600, rng);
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
    std::uniform_real_distribution<double> mantissa(-2.0, 2.0);
    std::uniform_int_distribution<int> exponent(-160, 160);
    for (double& v : doubles) v = std::ldexp(mantissa(rng), exponent(rng));
    const double inf = std::numeric_limits<double>::infinity();
    const double edges[] = {FLT_MAX, -FLT_MAX, std::nextafter(double(FLT_MAX), inf), 1e300, -1e300, inf, -inf,
                            std::numeric_limits<double>::quiet_NaN(), -0.0, 1e-50, 3.4028235677973366e38};
    for (size_t i = 0; i < std::size(edges); ++i) doubles[11 * i] = edges[i];
    CheckElementwise<double, float>(
        doubles, [&](DspProcessorLevel level, const double* s, float* d, int n) { down[level](s, d, n); },
        [](double v) {
            if (std::isnan(v)) return static_cast<float>(v);
            return static_cast<float>(std::fmax(-double(FLT_MAX), std::fmin(double(FLT_MAX), v)));
        });
    // Nothing finite overflows: the largest double below the rounding edge and +infinity both give FLT_MAX.
    for (DspProcessorLevel level : SseLevels()) {
        const double in[3] = {1e39, inf, -inf};
        float out[3];
        down[level](in, out, 3);
        EXPECT_EQ(out[0], FLT_MAX);
        EXPECT_EQ(out[1], FLT_MAX);
        EXPECT_EQ(out[2], -FLT_MAX);
    }
}

}  // namespace
