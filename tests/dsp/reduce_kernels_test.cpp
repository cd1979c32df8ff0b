// The reduction kernels that no operation calls, at every SSE level: exact minima and maxima, exact
// largest magnitudes, and sums against a double reference and each other.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "dsp/arith_reduce.h"
#include "dsp/reduce_kernels.h"
#include "tests/dsp/kernel_layouts.h"

using namespace zeltest;

namespace {

// Runs one integer min/max kernel, given as a table of builds indexed by level, through 300 random
// vectors at each supported SSE level, and requires the exact extremes that std::min_element and
// std::max_element find in the same values.
template <class T>
void CheckIntegerMinMax(void (*const (&builds)[dspLevelCount])(const T*, int, T*, T*))
{
    // A fixed seed makes a failing trial repeat with the same lengths, values and offsets.
    std::mt19937 rng(31);
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        for (int trial = 0; trial < 300; ++trial) {
            // Lengths run from 1 to 200, so no vector is empty and both short and long tails
            // occur.
            const size_t len = 1 + rng() % 200;
            std::vector<T> v = RandomIntegers<T>(len, rng);
            std::shuffle(v.begin(), v.end(), rng);
            if (trial % 3 == 0) {
                // Narrow ranges, so that the extremes sit in any lane or in the tail.
                for (T& x : v) x = static_cast<T>(x % 50);
            }
            // The offset is a whole number of elements below 16 bytes. For int16 that is 0 to 14
            // in steps of 2, for uint8 0 to 15, and for int32 0 to 12, so the data starts at every
            // misalignment a 16-byte vector can see.
            GuardedBuffer src(len * sizeof(T), sizeof(T) * (rng() % (16 / sizeof(T))));
            src.Load(v.data(), len * sizeof(T));
            T lo = 0, hi = 0;
            // The kernel reads from the guarded copy at its offset, while the expected values come
            // from v, which holds the same elements.
            builds[level](src.as<T>(), static_cast<int>(len), &lo, &hi);
            ASSERT_EQ(lo, *std::min_element(v.begin(), v.end())) << len;
            ASSERT_EQ(hi, *std::max_element(v.begin(), v.end())) << len;
        }
    }
}

TEST(DspReduceKernels, IntegerMinMaxIsExact)
{
    {
        // Each table's element type is the pointer type of the Sse2 build, and CheckIntegerMinMax
        // indexes it by level.
        const decltype(&dspMinMaxS16Kernel_Sse2) b[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspMinMaxS16Kernel);
        CheckIntegerMinMax(b);
    }
    {
        const decltype(&dspMinMaxU8Kernel_Sse2) b[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspMinMaxU8Kernel);
        CheckIntegerMinMax(b);
    }
    {
        const decltype(&dspMinMaxU16Kernel_Sse2) b[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspMinMaxU16Kernel);
        CheckIntegerMinMax(b);
    }
    {
        const decltype(&dspMinMaxS32Kernel_Sse2) b[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspMinMaxS32Kernel);
        CheckIntegerMinMax(b);
    }
}

// The double search steps as the float one does: the same answers on the same values, NaNs and signed
// zeros included.
TEST(DspReduceKernels, DoubleMinMaxStepsLikeTheFloatKernel)
{
    const decltype(&dspMinMaxF64Kernel_Sse2) f64[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspMinMaxF64Kernel);
    const decltype(&dspMinMaxF32Kernel_Sse2) f32[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspMinMaxF32Kernel);
    std::mt19937 rng(32);
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        for (int trial = 0; trial < 300; ++trial) {
            const size_t len = 1 + rng() % 200;
            // Widening float to double is exact, so both kernels search the same numbers, and a
            // match means both chose the same element.
            const std::vector<float> v = RandomFloats(len, rng);
            const std::vector<double> d(v.begin(), v.end());
            float flo, fhi;
            double dlo, dhi;
            f32[level](v.data(), static_cast<int>(len), &flo, &fhi);
            f64[level](d.data(), static_cast<int>(len), &dlo, &dhi);
            // Casting the float result to double is exact, so SameElement compares the two
            // kernels' choices directly.
            ASSERT_TRUE(SameElement(dlo, static_cast<double>(flo))) << len;
            ASSERT_TRUE(SameElement(dhi, static_cast<double>(fhi))) << len;
        }
        // Neither extreme here fits in a float. The maximum 1e300 and the tiny -1e-300 check that
        // the double kernel does not narrow its values; -0.0 sits among them without being an
        // extreme.
        const double clean[] = {3.0, -7.5, 1e300, -0.0, 2.0, 5.0, -1e-300, 4.0, 9.0};
        double lo, hi;
        f64[level](clean, 9, &lo, &hi);
        EXPECT_EQ(lo, -7.5);
        EXPECT_EQ(hi, 1e300);
    }
}

// Pairs a kernel wrapper with the per-element term that a double reference sums or takes the
// largest of.
struct FloatReduction {
    const char* name;
    bool sum;  // a sum (compared with a tolerance) or a largest value (exact)
    // The second vector is ignored by the single-input kernels, which lets FloatReductionEdges
    // pass nullptr for it.
    float (*run)(DspProcessorLevel, const float*, const float*, int);
    double (*term)(float, float);
};

float MaxAbs(DspProcessorLevel l, const float* a, const float*, int n)
{
    const decltype(&dspMaxAbsF32Kernel_Sse2) b[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspMaxAbsF32Kernel);
    // No valid result is negative, so an output the kernel never wrote would show up as -1.
    float out = -1;
    b[l](a, n, &out);
    return out;
}
float SumAbs(DspProcessorLevel l, const float* a, const float*, int n)
{
    const decltype(&dspSumAbsF32Kernel_Sse2) b[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspSumAbsF32Kernel);
    float out = -1;
    b[l](a, n, &out);
    return out;
}
float MaxAbsDiff(DspProcessorLevel l, const float* a, const float* c, int n)
{
    const decltype(&dspMaxAbsDiffF32Kernel_Sse2) b[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspMaxAbsDiffF32Kernel);
    float out = -1;
    b[l](a, c, n, &out);
    return out;
}
float SumAbsDiff(DspProcessorLevel l, const float* a, const float* c, int n)
{
    const decltype(&dspSumAbsDiffF32Kernel_Sse2) b[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspSumAbsDiffF32Kernel);
    float out = -1;
    b[l](a, c, n, &out);
    return out;
}
float SumSquaredDiff(DspProcessorLevel l, const float* a, const float* c, int n)
{
    const decltype(&dspSumSquaredDiffF32Kernel_Sse2) b[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspSumSquaredDiffF32Kernel);
    float out = -1;
    b[l](a, c, n, &out);
    return out;
}

// The differences are taken in float before widening. For max abs diff this makes the reference
// round a - b exactly as a float kernel must, so the exact comparison can hold.
const FloatReduction kReductions[] = {
    {"max abs", false, MaxAbs, [](float a, float) { return std::fabs(double(a)); }},
    {"sum abs", true, SumAbs, [](float a, float) { return std::fabs(double(a)); }},
    {"max abs diff", false, MaxAbsDiff, [](float a, float b) { return std::fabs(double(a - b)); }},
    {"sum abs diff", true, SumAbsDiff, [](float a, float b) { return std::fabs(double(a - b)); }},
    {"sum squared diff", true, SumSquaredDiff, [](float a, float b) { return double(a - b) * double(a - b); }},
};

// Sums of non-negative terms in single precision stay within n * 2^-24 of the exact sum; the largest
// value is exact; every build gives the same bits wherever the vectors lie.
TEST(DspReduceKernels, FloatReductionsAgainstDoubleReference)
{
    std::mt19937 rng(33);
    // The terms are non-negative and each is below 200 in magnitude (below 40000 when squared), so
    // the sums stay far from overflow.
    std::uniform_real_distribution<float> dist(-100.0f, 100.0f);
    for (const FloatReduction& r : kReductions) {
        SCOPED_TRACE(r.name);
        for (int trial = 0; trial < 200; ++trial) {
            const size_t len = 1 + rng() % 200;
            std::vector<float> a(len), b(len);
            for (size_t i = 0; i < len; ++i) a[i] = dist(rng), b[i] = dist(rng);
            double exact = 0;
            // A running maximum can start from 0 because every term is non-negative.
            for (size_t i = 0; i < len; ++i) exact = r.sum ? exact + r.term(a[i], b[i]) : std::max(exact, r.term(a[i], b[i]));
            // The two vectors get independent offsets of 0, 4, 8 or 12 bytes, so they are
            // misaligned both alike and differently.
            const size_t offA = 4 * (rng() % 4), offB = 4 * (rng() % 4);
            GuardedBuffer ga(4 * len, offA), gb(4 * len, offB);
            ga.Load(a.data(), 4 * len);
            gb.Load(b.data(), 4 * len);
            float first = 0;
            for (DspProcessorLevel level : SupportedSseDspLevels()) {
                const float got = r.run(level, ga.as<float>(), gb.as<float>(), static_cast<int>(len));
                // The Sse2 result becomes the baseline, and every other level must match it bit
                // for bit.
                if (level == dspLevelSse2) first = got;
                ASSERT_EQ(BitsOf(got), BitsOf(first)) << DspLevelName(level) << " len " << len;
                // The tolerance is exact * len * 2^-23. For example, a sum of 10000 over 200
                // elements may be off by about 0.238.
                if (r.sum)
                    ASSERT_NEAR(got, exact, exact * len * std::ldexp(1.0, -23)) << len;
                else
                    ASSERT_EQ(got, static_cast<float>(exact)) << len;
            }
        }
    }
}

// Thirty-six ones and a single -6.0 at index 20 give hand-checkable results. Each of them is exact
// in float, so exact equality holds.
TEST(DspReduceKernels, FloatReductionEdges)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> a(37, 1.0f), b(37, 0.5f);
    a[20] = -6.0f;
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        EXPECT_EQ(MaxAbs(level, a.data(), nullptr, 37), 6.0f);
        // 36 * 1 + 6 = 42.
        EXPECT_EQ(SumAbs(level, a.data(), nullptr, 37), 42.0f);
        // Each 1.0 is 0.5 from b, while -6.0 is 6.5 from it, so 6.5 is the largest difference.
        EXPECT_EQ(MaxAbsDiff(level, a.data(), b.data(), 37), 6.5f);
        EXPECT_EQ(SumAbsDiff(level, a.data(), b.data(), 37), 36 * 0.5f + 6.5f);
        EXPECT_EQ(SumSquaredDiff(level, a.data(), b.data(), 37), 36 * 0.25f + 42.25f);
        // A NaN anywhere, in a group or in the tail, gives NaN; infinities count as the largest.
        for (size_t at : {size_t{0}, size_t{20}, size_t{36}}) {
            // c is copied afresh for each position, so exactly one element is NaN or infinite at a
            // time. The positions 0, 20 and 36 are the first, a middle and the last of 37.
            std::vector<float> c = a;
            c[at] = nan;
            EXPECT_TRUE(std::isnan(MaxAbs(level, c.data(), nullptr, 37))) << at;
            EXPECT_TRUE(std::isnan(MaxAbsDiff(level, c.data(), b.data(), 37))) << at;
            EXPECT_TRUE(std::isnan(SumAbs(level, c.data(), nullptr, 37))) << at;
            // The same slot then holds -inf, whose magnitude must win over every finite element.
            c[at] = -inf;
            EXPECT_EQ(MaxAbs(level, c.data(), nullptr, 37), inf) << at;
        }
        // The largest magnitude of two negative zeros must come back as +0, with its sign bit
        // cleared.
        const float zeros[2] = {-0.0f, -0.0f};
        EXPECT_EQ(BitsOf(MaxAbs(level, zeros, nullptr, 2)), 0u);
    }
}

// The backward walk gives the forward kernel's products: every element is one rounded product.
TEST(DspReduceKernels, BackwardScalingInPlace)
{
    // The kernel scales a buffer in place by a constant. The table is indexed by level.
    const decltype(&dspMulConstF32InPlaceBackwardKernel_Sse2) builds[dspLevelCount] =
        DSP_SSE_LEVEL_BUILDS(dspMulConstF32InPlaceBackwardKernel);
    std::mt19937 rng(34);
    const std::vector<float> pool = RandomFloats(600, rng);
    // 0.0f turns negative elements into -0 products, and NaN must reach every element. The
    // reference x * value is the single float rounding each element must match.
    for (float value : {0.3f, -2.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(value);
        CheckElementwise<float, float>(
            pool, [&](DspProcessorLevel level, const float*, float* d, int n) { builds[level](value, d, n); },
            [&](float x) { return x * value; }, true, 150);
    }
}

}  // namespace
