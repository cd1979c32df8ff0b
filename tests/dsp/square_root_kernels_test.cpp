// The square-root kernels of other element types at levels 2 to 5: integer roots exact against an
// integer reference (every 16-bit input at every scale that matters, random 32- and 64-bit inputs),
// complex and double roots against double and long-double references, and the documented edge values.

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>

#include "dsp/square_root_kernels.h"
#include "tests/dsp/kernel_layouts.h"

using namespace zeltest;

namespace {

#define SQRT_BUILDS(name) {nullptr, nullptr, name##_Sse3, name##_Ssse3, name##_Sse41, name##_Avx}

std::vector<DspProcessorLevel> SqrtLevels()
{
    std::vector<DspProcessorLevel> out;
    for (DspProcessorLevel l : SupportedSseDspLevels())
        if (l >= dspLevelSse3) out.push_back(l);
    return out;
}

// The reference: the integer r nearest to sqrt(x) * 2^-scale, found by bisection on exact squares:
// r is the largest integer with (r - 1/2)^2 * 4^scale <= x, i.e. (2r - 1)^2 * 4^scale <= 4x, where a tie
// (equality) goes to the even one.
uint32_t ReferenceRoot(unsigned __int128 x, int scale, uint32_t limit)
{
    // Compare (2r - 1)^2 with 4x * 4^-scale exactly: scale the side that shrinks onto the other.
    auto cmp = [&](unsigned __int128 r) {  // sign of (2r - 1)^2 * 4^scale - 4x
        const unsigned __int128 odd = 2 * r - 1;
        if (scale >= 0) {
            if (scale > 40) return 1;
            const unsigned __int128 lhs = odd * odd;  // compare lhs * 4^scale with 4x
            const int shift = 2 * scale;
            if (shift >= 100 || (lhs >> (126 - shift)) != 0) return 1;
            const unsigned __int128 l = lhs << shift, rhs = 4 * x;
            return l > rhs ? 1 : l < rhs ? -1 : 0;
        }
        if (-scale > 40) return odd > 1 ? -1 : (4 * x > 0 ? -1 : 0);
        const unsigned __int128 rhs = (4 * x) << (-2 * scale);
        const unsigned __int128 l = odd * odd;
        return l > rhs ? 1 : l < rhs ? -1 : 0;
    };
    if (x == 0) return 0;
    uint64_t lo = 0, hi = uint64_t{limit} + 1;  // lo satisfies (r = 0 always), hi is past the limit
    while (hi - lo > 1) {
        const uint64_t mid = (lo + hi) / 2;
        if (cmp(mid) <= 0) lo = mid; else hi = mid;
    }
    // lo is the largest r with (r - 1/2) <= sqrt(x) 2^-scale; at equality the tie goes to the even one.
    if (lo > 0 && lo <= limit && cmp(lo) == 0 && lo % 2 == 1) --lo;
    return static_cast<uint32_t>(lo);
}

TEST(DspSqrtKernels, ReferenceRootMatchesTheDocumentedValues)
{
    EXPECT_EQ(ReferenceRoot(9, 1, 32767), 2u);
    EXPECT_EQ(ReferenceRoot(25, 1, 32767), 2u);
    EXPECT_EQ(ReferenceRoot(49, 1, 32767), 4u);
    EXPECT_EQ(ReferenceRoot(16384, 8, 32767), 0u);
    EXPECT_EQ(ReferenceRoot(16385, 8, 32767), 1u);
    EXPECT_EQ(ReferenceRoot(32767, -3, 32767), 1448u);
}

// Every int16 and uint16 input at every scale from -17 to 10.
TEST(DspSqrtKernels, SixteenBitRootsExhaustively)
{
    const decltype(&dspSqrtS16ScaledKernel_Sse3) s16[dspLevelCount] = SQRT_BUILDS(dspSqrtS16ScaledKernel);
    const decltype(&dspSqrtU16ScaledKernel_Sse3) u16[dspLevelCount] = SQRT_BUILDS(dspSqrtU16ScaledKernel);
    std::vector<int16_t> si(65536);
    std::vector<uint16_t> ui(65536);
    for (size_t i = 0; i < 65536; ++i) si[i] = static_cast<int16_t>(i), ui[i] = static_cast<uint16_t>(i);
    for (int scale = -17; scale <= 10; ++scale) {
        std::vector<uint32_t> refS(32768), refU(65536);
        for (uint32_t x = 0; x < 65536; ++x) {
            refU[x] = ReferenceRoot(x, scale, 65535);
            if (x < 32768) refS[x] = ReferenceRoot(x, scale, 32767);
        }
        for (DspProcessorLevel l : SqrtLevels()) {
            std::vector<int16_t> so(65536);
            std::vector<uint16_t> uo(65536);
            EXPECT_NE(s16[l](si.data(), so.data(), 65536, scale), 0);
            u16[l](ui.data(), uo.data(), 65536, scale);
            for (size_t i = 0; i < 65536; ++i) {
                const int want = si[i] < 0 ? 0 : static_cast<int>(refS[static_cast<size_t>(si[i])]);
                ASSERT_EQ(so[i], want) << DspLevelName(l) << " S16 " << si[i] << " scale " << scale;
                ASSERT_EQ(uo[i], refU[i]) << DspLevelName(l) << " U16 " << i << " scale " << scale;
            }
            // Only negative elements are reported.
            EXPECT_EQ(s16[l](si.data(), so.data(), 32768, scale), 0);
        }
    }
}

TEST(DspSqrtKernels, WideIntegerRoots)
{
    const decltype(&dspSqrtS32ToS16ScaledKernel_Sse3) s32[dspLevelCount] = SQRT_BUILDS(dspSqrtS32ToS16ScaledKernel);
    const decltype(&dspSqrtS64ToS16ScaledKernel_Sse3) s64[dspLevelCount] = SQRT_BUILDS(dspSqrtS64ToS16ScaledKernel);
    std::mt19937_64 rng(61);
    std::vector<int32_t> p32(4000);
    std::vector<int64_t> p64(4000);
    for (size_t i = 0; i < p32.size(); ++i) {
        const int bits32 = 1 + static_cast<int>(rng() % 31), bits64 = 1 + static_cast<int>(rng() % 63);
        p32[i] = static_cast<int32_t>(rng() >> (64 - bits32));
        p64[i] = static_cast<int64_t>(rng() >> (64 - bits64));
        // Squares of half-integers times powers of four and their neighbours, where ties and near ties sit.
        if (i % 3 == 0) {
            const uint64_t r = rng() % 40000;
            const int s = static_cast<int>(rng() % 8);
            const int64_t t = static_cast<int64_t>(((2 * r + 1) * (2 * r + 1)) << (2 * s)) / 4 + static_cast<int64_t>(rng() % 3) - 1;
            p64[i] = t;
            if (t <= INT32_MAX) p32[i] = static_cast<int32_t>(t);
        }
        if (i % 11 == 0) p32[i] = -p32[i], p64[i] = -p64[i];
    }
    for (int scale : {-20, -16, -9, -3, -1, 0, 1, 2, 5, 8, 15, 16, 17, 31, 32, 33}) {
        SCOPED_TRACE(scale);
        CheckElementwise<int32_t, int16_t>(
            p32, [&](DspProcessorLevel l, const int32_t* s, int16_t* d, int n) { s32[l](s, d, n, scale); },
            [&](int32_t x) { return static_cast<int16_t>(x < 0 ? 0 : ReferenceRoot(static_cast<uint32_t>(x), scale, 32767)); }, false, 40,
            dspLevelSse3);
        CheckElementwise<int64_t, int16_t>(
            p64, [&](DspProcessorLevel l, const int64_t* s, int16_t* d, int n) { s64[l](s, d, n, scale); },
            [&](int64_t x) { return static_cast<int16_t>(x < 0 ? 0 : ReferenceRoot(static_cast<uint64_t>(x), scale, 32767)); }, false, 40,
            dspLevelSse3);
    }
    for (DspProcessorLevel l : SqrtLevels()) {
        SCOPED_TRACE(DspLevelName(l));
        int16_t out[4];
        const int32_t a[] = {2147483647, -1};
        EXPECT_NE(s32[l](a, out, 2, 0), 0);
        EXPECT_EQ(out[0], 32767);
        EXPECT_EQ(out[1], 0);
        const int32_t b[] = {1073741824, 1073741825};
        EXPECT_EQ(s32[l](b, out, 2, 16), 0);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], 1);
        const int64_t c[] = {int64_t{1} << 62, (int64_t{1} << 62) + 1, 5, -7};
        EXPECT_NE(s64[l](c, out, 4, 32), 0);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], 1);
        EXPECT_EQ(out[3], 0);
        for (int scale : {0, 7, -5}) {
            const int64_t d[] = {4, 9, -1, 16};
            EXPECT_NE(s64[l](d, out, 4, scale), 0) << scale;
            EXPECT_EQ(out[2], 0);
        }
        const int64_t big = int64_t{1} << 40;
        EXPECT_EQ(s64[l](&big, out, 1, 0), 0);
        EXPECT_EQ(out[0], 32767);
    }
}

TEST(DspSqrtKernels, ComplexInt16Roots)
{
    const decltype(&dspSqrtCS16Kernel_Sse3) cs16[dspLevelCount] = SQRT_BUILDS(dspSqrtCS16Kernel);
    for (DspProcessorLevel l : SqrtLevels()) {
        SCOPED_TRACE(DspLevelName(l));
        const int16_t in[] = {3, 4, -4, 0, 0, -4, 0, 0, -32768, -32768};
        int16_t out[10];
        cs16[l](in, out, 5);
        EXPECT_EQ(std::vector<int16_t>(out, out + 10), (std::vector<int16_t>{2, 1, 0, 2, 1, -1, 0, 0, 82, -199}));
    }
    // Every result against a double reference: the root of each part from R, exact in integers.
    std::mt19937 rng(62);
    std::vector<int16_t> pool = RandomIntegers<int16_t>(2000, rng);
    std::vector<uint32_t> pairs(1000);
    std::memcpy(pairs.data(), pool.data(), 4000);
    CheckElementwise<uint32_t, uint32_t>(
        pairs,
        [&](DspProcessorLevel l, const uint32_t* s, uint32_t* d, int n) {
            cs16[l](reinterpret_cast<const int16_t*>(s), reinterpret_cast<int16_t*>(d), n);
        },
        [&](uint32_t p) {
            int16_t z[2];
            std::memcpy(z, &p, 4);
            const int64_t q = std::min<int64_t>(int64_t{z[0]} * z[0] + int64_t{z[1]} * z[1], 0x7FFFFFFF);
            const int64_t r = ReferenceRoot(static_cast<uint64_t>(q), 0, 65535);
            const int64_t a = (r + z[0] + 1) / 2, b = (r - z[0] + 1) / 2;  // both non-negative
            int16_t out[2] = {static_cast<int16_t>(ReferenceRoot(static_cast<uint64_t>(a), 0, 65535)),
                              static_cast<int16_t>(ReferenceRoot(static_cast<uint64_t>(b), 0, 65535))};
            if (z[1] < 0) out[1] = static_cast<int16_t>(-out[1]);
            uint32_t w;
            std::memcpy(&w, out, 4);
            return w;
        },
        false, 100, dspLevelSse3);
}

TEST(DspSqrtKernels, ComplexFloatAndDoubleRoots)
{
    const decltype(&dspSqrtC32Kernel_Sse3) c32[dspLevelCount] = SQRT_BUILDS(dspSqrtC32Kernel);
    const decltype(&dspSqrtC64Kernel_Sse3) c64[dspLevelCount] = SQRT_BUILDS(dspSqrtC64Kernel);
    std::mt19937 rng(63);
    std::uniform_real_distribution<double> dist(-1e6, 1e6);
    for (DspProcessorLevel l : SqrtLevels()) {
        SCOPED_TRACE(DspLevelName(l));
        for (int trial = 0; trial < 100; ++trial) {
            const size_t len = 1 + rng() % 200;
            GuardedBuffer fb(8 * len, 8 * (rng() % 2)), db(16 * len, 8 * (rng() % 2));
            std::vector<DspComplex32> fz(len);
            std::vector<DspComplex64> dz(len);
            for (size_t k = 0; k < len; ++k) {
                dz[k] = {dist(rng), dist(rng)};
                if (k % 7 == 0) dz[k].im = 0;
                fz[k] = {static_cast<float>(dz[k].re), static_cast<float>(dz[k].im)};
            }
            fb.Load(fz.data(), 8 * len);
            db.Load(dz.data(), 16 * len);
            c32[l](fb.as<DspComplex32>(), fb.as<DspComplex32>(), static_cast<int>(len));
            c64[l](db.as<DspComplex64>(), db.as<DspComplex64>(), static_cast<int>(len));
            ASSERT_TRUE(fb.GuardsIntact() && db.GuardsIntact());
            const std::vector<DspComplex32> fr = fb.Read<DspComplex32>(len);
            const std::vector<DspComplex64> dr = db.Read<DspComplex64>(len);
            for (size_t k = 0; k < len; ++k) {
                const std::complex<long double> wf = std::sqrt(std::complex<long double>(fz[k].re, fz[k].im));
                const std::complex<long double> wd = std::sqrt(std::complex<long double>(dz[k].re, dz[k].im));
                const long double mf = std::abs(wf), md = std::abs(wd);
                ASSERT_NEAR(fr[k].re, wf.real(), 5e-7 * mf) << k;
                ASSERT_NEAR(fr[k].im, wf.imag(), 5e-7 * mf) << k;
                ASSERT_NEAR(dr[k].re, wd.real(), 1e-15 * md) << k;
                ASSERT_NEAR(dr[k].im, wd.imag(), 1e-15 * md) << k;
            }
        }
        // Edge values; (-4, -0) depends on how the build judges signs.
        DspComplex32 f[4] = {{0, 0}, {-4, 0}, {3, 4}, {-4, -0.0f}};
        c32[l](f, f, 4);
        EXPECT_EQ(f[0].re, 0.0f);
        EXPECT_EQ(f[0].im, 0.0f);
        EXPECT_EQ(f[1].re, 0.0f);
        EXPECT_EQ(f[1].im, 2.0f);
        EXPECT_NEAR(f[2].re, 2.0f, 1e-6f);
        EXPECT_NEAR(f[2].im, 1.0f, 1e-6f);
        EXPECT_EQ(f[3].im, l >= dspLevelSse41 ? 2.0f : -2.0f);
        DspComplex64 d[4] = {{0, 0}, {-4, 0}, {3, 4}, {-4, -0.0}};
        c64[l](d, d, 4);
        EXPECT_EQ(d[0].re, 0.0);
        EXPECT_EQ(d[0].im, 0.0);
        EXPECT_EQ(d[1].im, 2.0);
        EXPECT_NEAR(d[2].re, 2.0, 1e-15);
        EXPECT_NEAR(d[2].im, 1.0, 1e-15);
        EXPECT_EQ(d[3].re, 0.0);
        EXPECT_EQ(d[3].im, 2.0);
        // A lone element 8 bytes past a 16-byte boundary: levels 2 and 3 judge it by comparison too.
        alignas(16) DspComplex32 lone[2] = {{0, 0}, {-4, -0.0f}};
        c32[l](lone + 1, lone + 1, 1);
        EXPECT_EQ(lone[1].im, 2.0f);
    }
}

TEST(DspSqrtKernels, DoubleRoots)
{
    const decltype(&dspSqrtF64Kernel_Sse3) f64[dspLevelCount] = SQRT_BUILDS(dspSqrtF64Kernel);
    std::mt19937 rng(64);
    std::vector<double> pool(600);
    std::uniform_real_distribution<double> mantissa(0.5, 2.0);
    std::uniform_int_distribution<int> exponent(-1074, 1023);
    for (double& v : pool) v = std::ldexp(mantissa(rng), exponent(rng));
    pool[5] = std::numeric_limits<double>::infinity();
    pool[9] = std::numeric_limits<double>::denorm_min();
    pool[13] = -0.0;
    const uint32_t saved = _mm_getcsr();
    CheckElementwise<double, double>(
        pool, [&](DspProcessorLevel l, const double* s, double* d, int n) { EXPECT_EQ(f64[l](s, d, n), 0); },
        [](double x) { return std::sqrt(x); }, false, 200, dspLevelSse3);
    for (DspProcessorLevel l : SqrtLevels()) {
        SCOPED_TRACE(DspLevelName(l));
        for (uint32_t flag : {0u, 1u}) {
            double v[3] = {4.0, -1.0, -0.0};
            _mm_setcsr((saved & ~0x3Fu) | flag);
            const int r = f64[l](v, v, 3);
            const uint32_t after = _mm_getcsr();
            _mm_setcsr(saved);
            EXPECT_NE(r, 0);
            EXPECT_EQ(v[0], 2.0);
            EXPECT_TRUE(std::isnan(v[1]));
            EXPECT_TRUE(v[2] == 0.0 && std::signbit(v[2]));
            EXPECT_EQ(after & 1u, flag);
        }
    }
}

// A caller that unmasked the invalid-operation and denormal exceptions (as games do in debug builds) must
// get NaN for a negative element and the roots of subnormal ones, not a trap, and its register back as it
// was. A trap would end this test process.
TEST(DspSqrtKernels, DoubleRootsUnderUnmaskedExceptionsDoNotTrap)
{
    const decltype(&dspSqrtF64Kernel_Sse3) f64[dspLevelCount] = SQRT_BUILDS(dspSqrtF64Kernel);
    const double tiny = std::numeric_limits<double>::denorm_min();
    const uint32_t saved = _mm_getcsr();
    const uint32_t unmasked = 0x1F80u & ~0x180u;
    for (DspProcessorLevel l : SqrtLevels()) {
        SCOPED_TRACE(DspLevelName(l));
        // Negative elements in a whole group and in the remainder.
        double v[5] = {4.0, -1.0, tiny, -0.0, -2.5};
        _mm_setcsr(unmasked);
        const int r = f64[l](v, v, 5);
        const uint32_t after = _mm_getcsr();
        _mm_setcsr(saved);
        EXPECT_EQ(after, unmasked) << std::hex << after;
        EXPECT_NE(r, 0);
        EXPECT_EQ(v[0], 2.0);
        EXPECT_TRUE(std::isnan(v[1]));
        EXPECT_EQ(v[2], std::sqrt(tiny));
        EXPECT_TRUE(v[3] == 0.0 && std::signbit(v[3]));
        EXPECT_TRUE(std::isnan(v[4]));
    }
}

}  // namespace
