// The real and absolute-value threshold kernels at every SSE level, against element-wise references,
// with the documented edge values.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "dsp/threshold.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/kernel_layouts.h"

using namespace zeltest;

namespace {

const double kNaND = std::numeric_limits<double>::quiet_NaN();

template <class T>
std::vector<T> FloatPool(std::mt19937& rng)
{
    const std::vector<float> f = RandomFloats(600, rng);
    // Converting float to T is exact for both types. Every ninth element is then overwritten with
    // (i % 7 - 3) * 0.5, which ranges from -1.5 to 1.5: i = 0 gives -1.5, i = 9 gives -0.5, i = 36
    // gives -1.0, i = 45 gives +0.0, i = 54 gives 1.0 and i = 27 gives 1.5.
    std::vector<T> out(f.begin(), f.end());
    // Values on and around the levels the tests use.
    for (size_t i = 0; i < out.size(); i += 9) out[i] = static_cast<T>(int(i % 7) - 3) * T(0.5);
    return out;
}

// Floats: out-of-place and in-place forms of every clamp and with-value kernel, at ops 0, 1 and 2.
TEST(DspThreshold, FloatAndDoubleKernels)
{
    // A fixed seed keeps the pools, and so any failure, the same from run to run.
    std::mt19937 rng(51);
    const std::vector<float> pf = FloatPool<float>(rng);
    const std::vector<double> pd = FloatPool<double>(rng);
    // One function pointer per SSE level, typed from the Sse2 build so that every entry has that
    // signature; each check indexes the table with the DspProcessorLevel it is handed.
    const decltype(&dspThresholdF32Kernel_Sse2) f32[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdF32Kernel);
    const decltype(&dspThresholdF32InPlaceKernel_Sse2) f32In[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdF32InPlaceKernel);
    const decltype(&dspThresholdF64Kernel_Sse2) f64[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdF64Kernel);
    const decltype(&dspThresholdF64InPlaceKernel_Sse2) f64In[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdF64InPlaceKernel);
    // Each op runs against three levels. Because -0.0f and 0.0f compare equal, only the sign of
    // the result shows which operand a kernel kept.
    for (int op : {0, 1, 2}) {
        SCOPED_TRACE(op);
        for (float level : {0.5f, -0.0f, 0.0f}) {
            // Float: op 1 lowers, others raise; the element is replaced unless strictly beyond.
            auto f = [&](float x) { return op == 1 ? (x < level ? x : level) : (x > level ? x : level); };
            // Unlike the float reference, only op 0 raises here and ops 1 and 2 both lower. The
            // level is widened to double before it replaces an element.
            auto d = [&](double x) { return op == 0 ? (x > level ? x : double(level)) : (x < level ? x : double(level)); };
            // Out-of-place run: the kernel reads s and writes o, and the false argument tells the
            // check that the call is not in place.
            CheckElementwise<float, float>(pf, [&](DspProcessorLevel l, const float* s, float* o, int n) { f32[l](level, s, o, n, op); }, f, false, 60);
            // In-place run: the source pointer is ignored, the kernel works on o alone, and the
            // true argument marks it.
            CheckElementwise<float, float>(pf, [&](DspProcessorLevel l, const float*, float* o, int n) { f32In[l](level, o, n, op); }, f, true, 60);
            CheckElementwise<double, double>(pd, [&](DspProcessorLevel l, const double* s, double* o, int n) { f64[l](level, s, o, n, op); }, d, false, 60);
            CheckElementwise<double, double>(pd, [&](DspProcessorLevel l, const double*, double* o, int n) { f64In[l](level, o, n, op); }, d, true, 60);
        }
    }
    for (DspProcessorLevel l : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(l));
        // NaNs in every position become the level; -0 against +0 takes the level's sign.
        double v[5] = {kNaND, 1.0, kNaND, -0.0, kNaND};
        // Op 1 lowers with level 0. NaN < 0 is false, so each NaN takes the level, and 1.0 also
        // becomes 0. Since -0.0 < 0.0 is false, v[3] is replaced by +0.0, which is why its sign
        // bit is clear.
        f64[l](0.0, v, v, 5, 1);
        EXPECT_EQ(v[0], 0.0);
        EXPECT_EQ(v[2], 0.0);
        EXPECT_EQ(v[4], 0.0);
        EXPECT_FALSE(std::signbit(v[3]));
        float z[2] = {-0.0f, 0.0f};
        // Op 0 raises with level +0. Since -0 > +0 is false, the element becomes +0. A count of 1
        // keeps each call to its single element.
        f32[l](0.0f, z, z, 1, 0);
        // Op 2 raises in the float reference, here with level -0. Since +0 > -0 is false, the
        // element becomes -0 and keeps the sign bit.
        f32[l](-0.0f, z + 1, z + 1, 1, 2);
        EXPECT_FALSE(std::signbit(z[0]));
        EXPECT_TRUE(std::signbit(z[1]));
    }

    // The replace-with-value kernels take source, destination and count first, then level and
    // value; the clamp kernels instead take the level first and the op last.
    const decltype(&dspThresholdLtValF32Kernel_Sse2) ltF[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdLtValF32Kernel);
    const decltype(&dspThresholdGtValF32Kernel_Sse2) gtF[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdGtValF32Kernel);
    const decltype(&dspThresholdLtValF64Kernel_Sse2) ltD[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdLtValF64Kernel);
    const decltype(&dspThresholdGtValF64Kernel_Sse2) gtD[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdGtValF64Kernel);
    const decltype(&dspThresholdLtValF64InPlaceKernel_Sse2) ltDIn[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdLtValF64InPlaceKernel);
    const decltype(&dspThresholdGtValF64InPlaceKernel_Sse2) gtDIn[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdGtValF64InPlaceKernel);
    const float level = 0.5f, value = -7.0f;
    // The element is kept when level <= x, so an element equal to 0.5 stays and one below it
    // becomes -7. The auto parameter lets one lambda serve both floats and doubles.
    auto lt = [&](auto x) { return level <= x ? x : decltype(x)(value); };  // a NaN becomes the value
    // Only elements strictly above 0.5 are replaced. The pool's 0.5 stays, while its 1.0 and 1.5
    // become -7.
    auto gt = [&](auto x) { return x > level ? decltype(x)(value) : x; };   // a NaN stays
    CheckElementwise<float, float>(pf, [&](DspProcessorLevel l, const float* s, float* o, int n) { ltF[l](s, o, n, level, value); }, lt, false, 60);
    CheckElementwise<float, float>(pf, [&](DspProcessorLevel l, const float* s, float* o, int n) { gtF[l](s, o, n, level, value); }, gt, false, 60);
    CheckElementwise<double, double>(pd, [&](DspProcessorLevel l, const double* s, double* o, int n) { ltD[l](s, o, n, level, value); }, lt, false, 60);
    CheckElementwise<double, double>(pd, [&](DspProcessorLevel l, const double* s, double* o, int n) { gtD[l](s, o, n, level, value); }, gt, false, 60);
    // The in-place replace-with-value forms take destination, count, level and value.
    CheckElementwise<double, double>(pd, [&](DspProcessorLevel l, const double*, double* o, int n) { ltDIn[l](o, n, level, value); }, lt, true, 60);
    CheckElementwise<double, double>(pd, [&](DspProcessorLevel l, const double*, double* o, int n) { gtDIn[l](o, n, level, value); }, gt, true, 60);

    // After the buffers, the two-sided kernels take low level, low value, high level and high
    // value: below -1 becomes -100 and above 1 becomes 100.
    const decltype(&dspThresholdLtValGtValF32Kernel_Sse2) bothF[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdLtValGtValF32Kernel);
    const decltype(&dspThresholdLtValGtValF32InPlaceKernel_Sse2) bothFIn[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdLtValGtValF32InPlaceKernel);
    const decltype(&dspThresholdLtValGtValF64Kernel_Sse2) bothD[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdLtValGtValF64Kernel);
    const decltype(&dspThresholdLtValGtValF64InPlaceKernel_Sse2) bothDIn[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdLtValGtValF64InPlaceKernel);
    auto both = [](auto x) {
        using T = decltype(x);
        // The negated comparison sends NaN low, because NaN >= -1 is false. An element of exactly
        // -1, which the pool holds at i = 36, passes and is kept.
        if (!(x >= T(-1))) return T(-100);  // below, or NaN
        // The high side replaces only values strictly greater than 1. The pool's 1.0 at i = 54
        // stays, and 1.5 at i = 27 becomes 100.
        return x > T(1) ? T(100) : x;
    };
    CheckElementwise<float, float>(pf, [&](DspProcessorLevel l, const float* s, float* o, int n) { bothF[l](s, o, n, -1, -100, 1, 100); }, both, false, 60);
    CheckElementwise<float, float>(pf, [&](DspProcessorLevel l, const float*, float* o, int n) { bothFIn[l](o, n, -1, -100, 1, 100); }, both, true, 60);
    CheckElementwise<double, double>(pd, [&](DspProcessorLevel l, const double* s, double* o, int n) { bothD[l](s, o, n, -1, -100, 1, 100); }, both, false, 60);
    CheckElementwise<double, double>(pd, [&](DspProcessorLevel l, const double*, double* o, int n) { bothDIn[l](o, n, -1, -100, 1, 100); }, both, true, 60);
}

TEST(DspThreshold, IntegerKernels)
{
    std::mt19937 rng(52);
    std::vector<int16_t> p16 = RandomIntegers<int16_t>(600, rng);
    std::vector<int32_t> p32 = RandomIntegers<int32_t>(600, rng);
    // Every fifth element is set to i % 41 - 20, a value from -20 to 20. This places the levels
    // used below exactly: 5 at i = 25, -3 at i = 140, -4 at i = 180, -10 at i = 10 and 10 at i =
    // 30.
    for (size_t i = 0; i < 600; i += 5) p16[i] = static_cast<int16_t>(int(i % 41) - 20), p32[i] = int(i % 41) - 20;

    const decltype(&dspThresholdS16Kernel_Sse2) s16[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdS16Kernel);
    // The level argument 0x7FFF0005 holds 5 in its low 16 bits and 0x7FFF above them, so a kernel
    // reading the full 32 bits would clamp against a level far above any int16_t and fail the
    // reference. The reference works in int and casts back; the result is always either x or 5.
    for (int op : {0, 1, 2}) {
        // op 0 raises, any other op lowers; a level passes in the low 16 bits of its argument.
        CheckElementwise<int16_t, int16_t>(
            p16, [&](DspProcessorLevel l, const int16_t* s, int16_t* d, int n) { s16[l](0x7FFF0000 | 5, s, d, n, op); },
            [&](int16_t x) { return static_cast<int16_t>(op == 0 ? std::max<int>(x, 5) : std::min<int>(x, 5)); }, false, 60);
    }
    // As the raise and lower references show, the Lt kernels lift elements below -3 to -3 and the
    // Gt kernels bring elements above -3 down to it.
    const decltype(&dspThresholdLtS32Kernel_Sse2) lt32[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdLtS32Kernel);
    const decltype(&dspThresholdGtS32Kernel_Sse2) gt32[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdGtS32Kernel);
    const decltype(&dspThresholdLtS32InPlaceKernel_Sse2) lt32In[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdLtS32InPlaceKernel);
    const decltype(&dspThresholdGtS32InPlaceKernel_Sse2) gt32In[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdGtS32InPlaceKernel);
    auto raise = [](int32_t x) { return std::max(x, -3); };
    auto lower = [](int32_t x) { return std::min(x, -3); };
    CheckElementwise<int32_t, int32_t>(p32, [&](DspProcessorLevel l, const int32_t* s, int32_t* d, int n) { lt32[l](s, d, n, -3); }, raise, false, 60);
    CheckElementwise<int32_t, int32_t>(p32, [&](DspProcessorLevel l, const int32_t* s, int32_t* d, int n) { gt32[l](s, d, n, -3); }, lower, false, 60);
    CheckElementwise<int32_t, int32_t>(p32, [&](DspProcessorLevel l, const int32_t*, int32_t* d, int n) { lt32In[l](d, n, -3); }, raise, true, 60);
    CheckElementwise<int32_t, int32_t>(p32, [&](DspProcessorLevel l, const int32_t*, int32_t* d, int n) { gt32In[l](d, n, -3); }, lower, true, 60);

    const decltype(&dspThresholdLtValS16Kernel_Sse2) ltV[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdLtValS16Kernel);
    const decltype(&dspThresholdGtValS16Kernel_Sse2) gtV[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdGtValS16Kernel);
    // Only elements strictly below -4 become 1234, so the -4 at i = 180 is kept. The Gt call below
    // uses -32768, the int16_t minimum, as its replacement value.
    CheckElementwise<int16_t, int16_t>(p16, [&](DspProcessorLevel l, const int16_t* s, int16_t* d, int n) { ltV[l](s, d, n, -4, 1234); },
                                       [](int16_t x) { return x < -4 ? int16_t{1234} : x; }, false, 60);
    CheckElementwise<int16_t, int16_t>(p16, [&](DspProcessorLevel l, const int16_t* s, int16_t* d, int n) { gtV[l](s, d, n, -4, -32768); },
                                       [](int16_t x) { return x > -4 ? int16_t{-32768} : x; }, false, 60);

    const decltype(&dspThresholdLtValGtValS16Kernel_Sse2) both16[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdLtValGtValS16Kernel);
    const decltype(&dspThresholdLtValGtValS16InPlaceKernel_Sse2) both16In[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdLtValGtValS16InPlaceKernel);
    const decltype(&dspThresholdLtValGtValS32Kernel_Sse2) both32[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdLtValGtValS32Kernel);
    const decltype(&dspThresholdLtValGtValS32InPlaceKernel_Sse2) both32In[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdLtValGtValS32InPlaceKernel);
    // Both sides are strict: -10 and 10 are kept, and anything beyond them becomes -100 or 100.
    // One generic lambda serves both int16_t and int32_t.
    auto both = [](auto x) { return x < -10 ? decltype(x)(-100) : x > 10 ? decltype(x)(100) : x; };
    CheckElementwise<int16_t, int16_t>(p16, [&](DspProcessorLevel l, const int16_t* s, int16_t* d, int n) { both16[l](s, d, n, -10, -100, 10, 100); }, both, false, 60);
    CheckElementwise<int16_t, int16_t>(p16, [&](DspProcessorLevel l, const int16_t*, int16_t* d, int n) { both16In[l](d, n, -10, -100, 10, 100); }, both, true, 60);
    CheckElementwise<int32_t, int32_t>(p32, [&](DspProcessorLevel l, const int32_t* s, int32_t* d, int n) { both32[l](s, d, n, -10, -100, 10, 100); }, both, false, 60);
    CheckElementwise<int32_t, int32_t>(p32, [&](DspProcessorLevel l, const int32_t*, int32_t* d, int n) { both32In[l](d, n, -10, -100, 10, 100); }, both, true, 60);
    for (DspProcessorLevel l : SupportedSseDspLevels()) {
        int16_t v[4] = {-11, -10, 10, 11};
        // A fixed run pins both boundaries in place at each supported level, independent of the
        // random pool.
        both16[l](v, v, 4, -10, -100, 10, 100);
        EXPECT_EQ(std::vector<int16_t>(v, v + 4), (std::vector<int16_t>{-100, -10, 10, 100}));
    }
}

TEST(DspThreshold, AbsoluteValueKernels)
{
    std::mt19937 rng(53);
    const std::vector<float> pf = FloatPool<float>(rng);
    const std::vector<double> pd = FloatPool<double>(rng);
    std::vector<int16_t> p16 = RandomIntegers<int16_t>(600, rng);
    std::vector<int32_t> p32 = RandomIntegers<int32_t>(600, rng);
    for (size_t i = 0; i < 600; i += 5) p16[i] = static_cast<int16_t>(int(i % 41) - 20), p32[i] = int(i % 41) - 20;

    const decltype(&dspThresholdLtAbsF32Kernel_Sse2) ltF[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdLtAbsF32Kernel);
    const decltype(&dspThresholdLtAbsF64Kernel_Sse2) ltD[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdLtAbsF64Kernel);
    const decltype(&dspThresholdGtAbsF64Kernel_Sse2) gtD[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdGtAbsF64Kernel);
    // The floating-point absolute kernels take their level through a pointer; the integer ones
    // take it by value.
    const float lf = 2.0f;
    const double ld = 2.0;
    // sign(x) * max(|x|, level), a NaN giving the level with its sign.
    auto ltAbs = [](auto x, auto level) {
        // fabs of a NaN is NaN, and NaN > level is false, so the level is chosen and copysign
        // gives it the NaN's sign bit. Example: x = -1 with level 2 gives m = 1, which is not
        // above 2, so the result is -2.
        const auto m = std::fabs(x);
        return std::copysign(m > level ? m : level, x);
    };
    CheckElementwise<float, float>(pf, [&](DspProcessorLevel l, const float* s, float* d, int n) { ltF[l](s, d, n, &lf); },
                                   [&](float x) { return ltAbs(x, lf); }, false, 80);
    CheckElementwise<double, double>(pd, [&](DspProcessorLevel l, const double* s, double* d, int n) { ltD[l](s, d, n, &ld); },
                                     [&](double x) { return ltAbs(x, ld); }, false, 80);
    // The GtAbs reference clamps into [-2, 2]: -3 gives -2 and 1.5 stays. A NaN of either sign
    // gives +2, unlike LtAbs, which gives the level with the NaN's sign.
    CheckElementwise<double, double>(pd, [&](DspProcessorLevel l, const double* s, double* d, int n) { gtD[l](s, d, n, &ld); },
                                     [&](double x) { return std::isnan(x) ? ld : std::max(std::min(x, ld), -ld); }, false, 80);

    const decltype(&dspThresholdGtAbsS16Kernel_Sse2) gt16[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdGtAbsS16Kernel);
    const decltype(&dspThresholdLtAbsS16Kernel_Sse2) lt16[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdLtAbsS16Kernel);
    const decltype(&dspThresholdGtAbsS32Kernel_Sse2) gt32[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdGtAbsS32Kernel);
    const decltype(&dspThresholdLtAbsS32Kernel_Sse2) lt32[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdLtAbsS32Kernel);
    // 32767 is the int16_t maximum, so -level is -32767 and the int16_t minimum, -32768, lies
    // outside the clamp range.
    for (int level : {1, 100, 32767}) {
        SCOPED_TRACE(level);
        // GtAbs clamps to [-level, level]. With level 1, -20 becomes -1 and 0 stays 0.
        CheckElementwise<int16_t, int16_t>(
            p16, [&](DspProcessorLevel l, const int16_t* s, int16_t* d, int n) { gt16[l](s, d, n, level); },
            [&](int16_t x) { return static_cast<int16_t>(std::max(std::min<int>(x, level), -level)); }, false, 60);
        // LtAbs pushes magnitudes up to the level and treats zero as positive, so 0 becomes level.
        // In the int16_t reference, -32768 is kept as it is at every level.
        CheckElementwise<int16_t, int16_t>(
            p16, [&](DspProcessorLevel l, const int16_t* s, int16_t* d, int n) { lt16[l](s, d, n, level); },
            [&](int16_t x) { return x == -32768 ? x : static_cast<int16_t>(x >= 0 ? std::max<int>(x, level) : std::min<int>(x, -level)); },
            false, 60);
        CheckElementwise<int32_t, int32_t>(
            p32, [&](DspProcessorLevel l, const int32_t* s, int32_t* d, int n) { gt32[l](s, d, n, level); },
            [&](int32_t x) { return std::max(std::min(x, level), -level); }, false, 60);
        // The int32_t reference has no special case for the minimum value. Zero again becomes
        // level, and -5 becomes -level whenever level exceeds 5.
        CheckElementwise<int32_t, int32_t>(
            p32, [&](DspProcessorLevel l, const int32_t* s, int32_t* d, int n) { lt32[l](s, d, n, level); },
            [&](int32_t x) { return x >= 0 ? std::max(x, level) : std::min(x, -level); }, false, 60);
    }
    for (DspProcessorLevel l : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(l));
        // -1 and 0.5 rise to magnitude 2 with their own signs, and -3 already exceeds the level.
        // -0.0 becomes -2 because copysign keeps its sign bit.
        float f[4] = {-1.0f, 0.5f, -3.0f, -0.0f};
        ltF[l](f, f, 4, &lf);
        EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{-2.0f, 2.0f, -3.0f, -2.0f}));
        // The check reads the sign bit of nanNeg instead of assuming the negation set it, so the
        // expected -2 or 2 follows whatever bit the NaN carries.
        const float nanNeg = -kNaN;
        float g;
        ltF[l](&nanNeg, &g, 1, &lf);
        EXPECT_EQ(g, std::signbit(nanNeg) ? -2.0f : 2.0f);
        // With level 100, 0 becomes 100 and -5 becomes -100. -32768 is kept, and 32767 already
        // exceeds the level.
        int16_t s[4] = {0, -5, -32768, 32767};
        lt16[l](s, s, 4, 100);
        EXPECT_EQ(std::vector<int16_t>(s, s + 4), (std::vector<int16_t>{100, -100, -32768, 32767}));
        // With level 32767 the clamp range is [-32767, 32767], so the int16_t minimum is raised by
        // one.
        int16_t m = -32768;
        gt16[l](&m, &m, 1, 32767);
        EXPECT_EQ(m, -32767);
        // With level 10, -11 and 11 clamp to -10 and 10, and -10 sits on the boundary and stays.
        int32_t t[3] = {-11, 11, -10};
        gt32[l](t, t, 3, 10);
        EXPECT_EQ(std::vector<int32_t>(t, t + 3), (std::vector<int32_t>{-10, 10, -10}));
    }
}

}  // namespace
