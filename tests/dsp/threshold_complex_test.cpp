// The complex threshold kernels at every level that has them, against references on exact squared
// magnitudes, with the documented edge values.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "dsp/threshold_complex.h"
#include "tests/dsp/kernel_layouts.h"

using namespace zeltest;

namespace {

// The first two slots hold null, since these kernels exist only from SSE3 up. Callers must skip
// those levels.
#define SSE3_UP_BUILDS(name) {nullptr, nullptr, name##_Sse3, name##_Ssse3, name##_Sse41, name##_Avx}

// re sits in the low half and im in the high half, matching an int16 pair as it lies in memory.
uint32_t Pack(int16_t re, int16_t im) { return static_cast<uint16_t>(re) | uint32_t{static_cast<uint16_t>(im)} << 16; }
int16_t Re(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
int16_t Im(uint32_t w) { return static_cast<int16_t>(w >> 16); }

// The CS16 magnitude threshold in exact terms: a lowered element's magnitude never passes the level,
// a raised one reaches it, and each part keeps its sign and moves by less than one step.
uint32_t ReferenceCS16(uint32_t w, int level, bool lower)
{
    const int64_t x = Re(w), y = Im(w), m = x * x + y * y, L = int64_t{level} * level;
    // Lowering (lower true) changes only magnitudes above the level. Raising changes only those
    // below it, and an equal magnitude is kept.
    if (lower ? !(m > L) : !(m < L)) return w;
    // A zero can only be raised, and there is no direction to scale, so it becomes (level, 0).
    if (m == 0) return Pack(static_cast<int16_t>(level), 0);
    const long double f = std::sqrt(static_cast<long double>(L) / static_cast<long double>(m));
    auto part = [&](int64_t c) {
        const long double scaled = std::fabs(static_cast<long double>(c)) * f;
        // f = level / |z|. Lowering floors each scaled part, while raising pushes nearly every
        // fraction up. Raising (1, 1) to 10 gives 7.07 per part, which becomes 8. Lowering (30,
        // 40) to 10 gives f = 0.2, which yields (6, 8).
        long double q = lower ? std::floor(scaled + 1.25e-11L) : std::floor(scaled + 0.9999999999582077L);
        // The clamp keeps raised parts in range. For example, (-1, 0) raised to 32767 gives
        // -32767.
        if (q > 32767) q = 32767;
        return static_cast<int16_t>(c < 0 ? -q : q);
    };
    return Pack(part(x), part(y));
}

TEST(DspThresholdComplex, Int16Magnitudes)
{
    const decltype(&dspThresholdCS16Kernel_Sse2) k[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdCS16Kernel);
    for (DspProcessorLevel l : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(l));
        int16_t g[6] = {30, 40, -30, 40, 6, 8};
        // The arguments are level, source, destination, count and op. A nonzero op lowers and 0
        // raises, as the reference's op != 0 shows.
        k[l](10, g, g, 3, 1);
        EXPECT_EQ(std::vector<int16_t>(g, g + 6), (std::vector<int16_t>{6, 8, -6, 8, 6, 8}));
        int16_t r[6] = {3, 0, 0, 0, 1, 1};
        k[l](10, r, r, 3, 0);
        EXPECT_EQ(std::vector<int16_t>(r, r + 6), (std::vector<int16_t>{10, 0, 10, 0, 8, 8}));
        int16_t top[2] = {-1, 0};
        k[l](32767, top, top, 1, 0);
        EXPECT_EQ(top[0], -32767);
        int16_t zero[4] = {5, -3, -32768, -32768};
        k[l](0, zero, zero, 2, 0);  // raising to level 0 changes nothing
        EXPECT_EQ(std::vector<int16_t>(zero, zero + 4), (std::vector<int16_t>{5, -3, -32768, -32768}));
        // Any nonzero op lowers. Lowering to 0 makes f zero, so every part floors to 0.
        k[l](0, zero, zero, 2, 7);  // lowering to 0 zeroes every nonzero element
        EXPECT_EQ(std::vector<int16_t>(zero, zero + 4), (std::vector<int16_t>{0, 0, 0, 0}));
    }
    std::mt19937 rng(71);
    std::vector<int16_t> parts = RandomIntegers<int16_t>(1200, rng);
    // Every third part is reduced mod 300, so many elements have magnitudes near the small levels.
    for (size_t i = 0; i < parts.size(); i += 3) parts[i] = static_cast<int16_t>(parts[i] % 300);
    std::vector<uint32_t> pool(600);
    // 2400 bytes move 1200 int16 parts into 600 packed pairs.
    std::memcpy(pool.data(), parts.data(), 2400);
    for (int level : {0, 7, 250, 20000, 32767}) {
        for (int op : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "level " << level << " op " << op);
            CheckElementwise<uint32_t, uint32_t>(
                pool,
                [&](DspProcessorLevel l, const uint32_t* s, uint32_t* d, int n) {
                    k[l](level, reinterpret_cast<const int16_t*>(s), reinterpret_cast<int16_t*>(d), n, op);
                },
                [&](uint32_t w) { return ReferenceCS16(w, level, op != 0); }, false, 60);
        }
    }
}

TEST(DspThresholdComplex, Int16WithValues)
{
    const decltype(&dspThresholdLtValCS16Kernel_Sse2) lt[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdLtValCS16Kernel);
    const decltype(&dspThresholdGtValCS16Kernel_Sse2) gt[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdGtValCS16Kernel);
    const uint32_t value = Pack(-7, 9);
    for (DspProcessorLevel l : SupportedSseDspLevels()) {
        int16_t a[4] = {3, 4, 3, 3}, b[4] = {3, 4, 4, 4};
        // With level 5, (3, 4) has magnitude exactly 25 and is kept by both. (3, 3) at 18 is below
        // and (4, 4) at 32 is above, so both are replaced by (-7, 9).
        lt[l](a, a, 2, 5, value);
        gt[l](b, b, 2, 5, value);
        EXPECT_EQ(std::vector<int16_t>(a, a + 4), (std::vector<int16_t>{3, 4, -7, 9}));
        EXPECT_EQ(std::vector<int16_t>(b, b + 4), (std::vector<int16_t>{3, 4, -7, 9}));
    }
    std::mt19937 rng(72);
    std::vector<uint32_t> pool(600);
    for (uint32_t& w : pool) w = static_cast<uint32_t>(rng());
    // (-32768, -32768) has a squared magnitude of 2^31. The reference computes it in int64.
    pool[3] = Pack(-32768, -32768);
    for (int level : {0, 1, 181, 32767}) {
        const int64_t L = int64_t{level} * level;
        auto m = [](uint32_t w) { return int64_t{Re(w)} * Re(w) + int64_t{Im(w)} * Im(w); };
        CheckElementwise<uint32_t, uint32_t>(
            pool, [&](DspProcessorLevel l, const uint32_t* s, uint32_t* d, int n) { lt[l](reinterpret_cast<const int16_t*>(s), reinterpret_cast<int16_t*>(d), n, level, value); },
            [&](uint32_t w) { return m(w) < L ? value : w; }, false, 60);
        CheckElementwise<uint32_t, uint32_t>(
            pool, [&](DspProcessorLevel l, const uint32_t* s, uint32_t* d, int n) { gt[l](reinterpret_cast<const int16_t*>(s), reinterpret_cast<int16_t*>(d), n, level, value); },
            [&](uint32_t w) { return m(w) > L ? value : w; }, false, 60);
    }
}

TEST(DspThresholdComplex, FloatAndDoubleMagnitudes)
{
    const decltype(&dspThresholdC32Kernel_Sse3) c32[dspLevelCount] = SSE3_UP_BUILDS(dspThresholdC32Kernel);
    const decltype(&dspThresholdC32InPlaceKernel_Sse3) c32In[dspLevelCount] = SSE3_UP_BUILDS(dspThresholdC32InPlaceKernel);
    const decltype(&dspThresholdC64Kernel_Sse2) c64[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdC64Kernel);
    std::mt19937 rng(73);
    std::uniform_real_distribution<double> dist(-10, 10);
    for (DspProcessorLevel l : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(l));
        for (int trial = 0; trial < 100; ++trial) {
            const size_t len = 1 + rng() % 200;
            const int op = static_cast<int>(rng() % 3);
            const double level = 3.0 + (trial % 4);
            std::vector<DspComplex64> z(len);
            for (auto& v : z) v = {dist(rng), dist(rng)};
            // A zero element exercises the (level, 0) result when raising.
            z[0] = {0, 0};
            std::vector<DspComplex32> f(len);
            for (size_t i = 0; i < len; ++i) f[i] = {static_cast<float>(z[i].re), static_cast<float>(z[i].im)};
            GuardedBuffer db(16 * len, 8 * (rng() % 2)), fb(8 * len, 4 * (rng() % 4));
            db.Load(z.data(), 16 * len);
            fb.Load(f.data(), 8 * len);
            c64[l](level, db.as<DspComplex64>(), db.as<DspComplex64>(), static_cast<int>(len), op);
            // C32 kernels run only from SSE3 up, matching the null slots.
            const bool haveC32 = l >= dspLevelSse3;
            if (haveC32) {
                // Odd trials use the in-place kernel and even trials pass the same buffer as
                // source and destination.
                if (trial % 2)
                    c32In[l](static_cast<float>(level), fb.as<DspComplex32>(), static_cast<int>(len), op);
                else
                    c32[l](static_cast<float>(level), fb.as<DspComplex32>(), fb.as<DspComplex32>(), static_cast<int>(len), op);
            }
            ASSERT_TRUE(db.GuardsIntact() && fb.GuardsIntact());
            const auto dr = db.Read<DspComplex64>(len);
            const auto fr = fb.Read<DspComplex32>(len);
            for (size_t i = 0; i < len; ++i) {
                // C64: op 0 raises; C32: op 1 lowers.
                const double m = z[i].re * z[i].re + z[i].im * z[i].im;
                // The op codes differ by type. For C64 only op 0 raises and ops 1 and 2 lower. For
                // C32 only op 1 lowers and ops 0 and 2 raise.
                const bool d = op == 0 ? m < level * level : m > level * level;
                if (!d) {
                    ASSERT_TRUE(SameElement(dr[i].re, z[i].re) && SameElement(dr[i].im, z[i].im)) << i;
                } else if (m == 0) {
                    ASSERT_EQ(dr[i].re, level);
                    ASSERT_EQ(dr[i].im, 0.0);
                } else {
                    // A changed element must have the level as its magnitude and keep its angle,
                    // both to about 1e-14.
                    ASSERT_NEAR(std::hypot(dr[i].re, dr[i].im), level, 1e-14 * level) << i;
                    ASSERT_NEAR(std::atan2(dr[i].im, dr[i].re), std::atan2(z[i].im, z[i].re), 1e-14) << i;
                }
                if (!haveC32) continue;
                // The float magnitude is computed in float, so the decision rounds as the kernel's
                // does.
                const float mf = f[i].re * f[i].re + f[i].im * f[i].im, lf = static_cast<float>(level);
                const bool s = op == 1 ? mf > lf * lf : mf < lf * lf;
                if (!s) {
                    ASSERT_TRUE(SameElement(fr[i].re, f[i].re) && SameElement(fr[i].im, f[i].im)) << i;
                } else if (mf == 0) {
                    ASSERT_EQ(fr[i].re, lf);
                    ASSERT_EQ(fr[i].im, 0.0f);
                } else {
                    // Only the magnitude is checked for floats, to 1e-6 relative.
                    ASSERT_NEAR(std::hypot(fr[i].re, fr[i].im), level, 1e-6 * level) << i;
                }
            }
        }
        DspComplex64 a[2] = {{0, 0}, {0, -1}};
        // Raising to 2 turns zero into (2, 0) and scales (0, -1) to (0, -2), keeping the sign.
        c64[l](2.0, a, a, 2, 0);
        EXPECT_EQ(a[0].re, 2.0);
        EXPECT_EQ(a[1].im, -2.0);
        EXPECT_EQ(a[1].re, 0.0);
    }
}

TEST(DspThresholdComplex, FloatAndDoubleWithValues)
{
    const decltype(&dspThresholdLtValC32Kernel_Sse3) ltF[dspLevelCount] = SSE3_UP_BUILDS(dspThresholdLtValC32Kernel);
    const decltype(&dspThresholdGtValC32Kernel_Sse3) gtF[dspLevelCount] = SSE3_UP_BUILDS(dspThresholdGtValC32Kernel);
    const decltype(&dspThresholdLtValC64Kernel_Sse2) ltD[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdLtValC64Kernel);
    const decltype(&dspThresholdGtValC64Kernel_Sse2) gtD[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdGtValC64Kernel);
    const decltype(&dspThresholdLtValC64InPlaceKernel_Sse2) ltDIn[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdLtValC64InPlaceKernel);
    const decltype(&dspThresholdGtValC64InPlaceKernel_Sse2) gtDIn[dspLevelCount] = DSP_SSE_LEVEL_BUILDS(dspThresholdGtValC64InPlaceKernel);
    std::mt19937 rng(74);
    const std::vector<float> raw = RandomFloats(800, rng, false);
    std::vector<uint64_t> fpool(400);
    // 800 floats fill 400 words, and each word holds one float complex pair.
    std::memcpy(fpool.data(), raw.data(), 3200);
    const DspComplex32 fv{-1.5f, 2.5f};
    const DspComplex64 dv{-1.5, 2.5};
    auto fm = [](uint64_t w) {
        DspComplex32 z;
        std::memcpy(&z, &w, 8);
        return z.re * z.re + z.im * z.im;
    };
    uint64_t fvBits;
    std::memcpy(&fvBits, &fv, 8);
    const float level = 1.0f;
    CheckElementwise<uint64_t, uint64_t>(
        fpool, [&](DspProcessorLevel l, const uint64_t* s, uint64_t* d, int n) {
            ltF[l](reinterpret_cast<const DspComplex32*>(s), reinterpret_cast<DspComplex32*>(d), n, level, fv);
        },
        [&](uint64_t w) { return fm(w) < level * level ? fvBits : w; }, false, 100, dspLevelSse3);
    CheckElementwise<uint64_t, uint64_t>(
        fpool, [&](DspProcessorLevel l, const uint64_t* s, uint64_t* d, int n) {
            gtF[l](reinterpret_cast<const DspComplex32*>(s), reinterpret_cast<DspComplex32*>(d), n, level, fv);
        },
        [&](uint64_t w) { return fm(w) > level * level ? fvBits : w; }, false, 100, dspLevelSse3);
    for (DspProcessorLevel l : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(l));
        std::vector<DspComplex64> z(37);
        // Random floats drawn from the pool become double parts, so specials reach the C64 kernels
        // too.
        for (auto& v : z) v = {raw[rng() % 800], raw[rng() % 800]};
        for (int kind = 0; kind < 4; ++kind) {
            std::vector<DspComplex64> out(z.size());
            if (kind == 0) ltD[l](z.data(), out.data(), 37, 1.0, dv);
            if (kind == 1) gtD[l](z.data(), out.data(), 37, 1.0, dv);
            // The comma operator copies z into out before the in-place call.
            if (kind == 2) out = z, ltDIn[l](out.data(), 37, 1.0, dv);
            if (kind == 3) out = z, gtDIn[l](out.data(), 37, 1.0, dv);
            for (size_t i = 0; i < z.size(); ++i) {
                const double m = z[i].re * z[i].re + z[i].im * z[i].im;
                // Even kinds replace magnitudes below 1 and odd kinds those above. NaN magnitudes
                // are always kept.
                const bool replaced = (kind % 2 == 0) ? m < 1.0 : m > 1.0;
                const DspComplex64 want = replaced ? dv : z[i];
                ASSERT_TRUE(SameElement(out[i].re, want.re) && SameElement(out[i].im, want.im)) << kind << " " << i;
            }
        }
    }
}

}  // namespace
