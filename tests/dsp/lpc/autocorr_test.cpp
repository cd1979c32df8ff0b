// Autocorrelation against a double-precision direct sum at every level, on both paths and at the
// thresholds between them; its checks, failures and memory; the spectrum kernel; the direct kernels of
// the other element types.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/lpc/autocorr.h"
#include "tests/dsp/allocator_watch.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/iir/iir_test_util.h"

using namespace zeltest;

namespace {

// The generic level has only the public entry and the spectrum kernel. Its direct-kernel pointers
// are null, which is why the tests of those kernels loop over SseLevels only.
struct AutocorrBuild {
    DspStatus (*autocorrelation)(const float*, int, float*, int);
    DspStatus (*mulConj)(const float*, float*, int);
    void (*directF32)(const float*, int, float*, int);
    void (*directC32)(const DspComplex32*, int, DspComplex32*, int);
    void (*directC64)(const DspComplex64*, int, DspComplex64*, int);
};

// Positional initialisation, so the names must follow AutocorrBuild's field order.
#define AUTOCORR_SSE_BUILD(L)                                                                                                  \
    AutocorrBuild                                                                                                              \
    {                                                                                                                          \
        dspAutocorrelation_##L, dspRealFftMulConjOrdered_##L, dspAutocorrelationDirectF32_##L, dspAutocorrelationDirectC32_##L, \
            dspAutocorrelationDirectC64_##L                                                                                    \
    }

const AutocorrBuild kAutocorrBuilds[dspLevelCount] = {
    {dspAutocorrelation_Generic, dspRealFftMulConjOrdered_Generic, nullptr, nullptr, nullptr},
    AUTOCORR_SSE_BUILD(Sse2),
    AUTOCORR_SSE_BUILD(Sse3),
    AUTOCORR_SSE_BUILD(Ssse3),
    AUTOCORR_SSE_BUILD(Sse41),
    AUTOCORR_SSE_BUILD(Avx)};

// r[l] is the sum over j of x[j]*x[j+l]. Lags at or past the signal length stay 0. For example, x
// = {1, 2, 3} with two lags gives r = {14, 8}.
std::vector<double> DirectSum(const std::vector<float>& x, size_t lags)
{
    std::vector<double> r(lags, 0.0);
    for (size_t l = 0; l < lags && l < x.size(); ++l)
        for (size_t j = 0; j + l < x.size(); ++j) r[l] += double(x[j]) * x[j + l];
    return r;
}

// Every lag within tol of r[0] (the largest lag) from the direct sum; lags past the signal exactly +0.
::testing::AssertionResult MatchesDirectSum(const std::vector<float>& r, const std::vector<float>& x, double tol)
{
    // The tolerance is relative to expected[0], the zero-lag energy, which no lag's magnitude can
    // exceed.
    const std::vector<double> expected = DirectSum(x, r.size());
    for (size_t l = 0; l < r.size(); ++l) {
        // Past the signal, the lag must be the bit pattern of +0, so -0 fails. Inside the signal,
        // NaN fails because the comparison is negated.
        if (l >= x.size() ? BitsOf(r[l]) != 0 : !(std::fabs(r[l] - expected[l]) <= tol * expected[0]))
            return ::testing::AssertionFailure() << "lag " << l << ": " << r[l] << " instead of " << expected[l];
    }
    return ::testing::AssertionSuccess();
}

TEST(Autocorrelation, ChecksWriteNothing)
{
    // Every invalid call must return its error and write nothing. A null pointer is reported ahead
    // of a bad length: (x, 0, nullptr) gives dspErrNullPointer.
    forEachDspLevel([](DspProcessorLevel level) {
        const auto run = kAutocorrBuilds[level].autocorrelation;
        std::vector<float> x(16, 1.0f);
        GuardedBuffer dst(64, 4);
        float* d = dst.as<float>();
        EXPECT_EQ(run(nullptr, 16, d, 16), dspErrNullPointer);
        EXPECT_EQ(run(x.data(), 16, nullptr, 16), dspErrNullPointer);
        EXPECT_EQ(run(x.data(), 0, nullptr, 16), dspErrNullPointer);
        EXPECT_EQ(run(x.data(), 0, d, 16), dspErrLength);
        EXPECT_EQ(run(x.data(), -1, d, 16), dspErrLength);
        EXPECT_EQ(run(x.data(), 16, d, 0), dspErrLength);
        EXPECT_EQ(run(x.data(), 16, d, -4), dspErrLength);
        EXPECT_TRUE(dst.RegionUntouched());
    });
}

TEST(Autocorrelation, AgainstDirectSumOnBothPaths)
{
    struct Case {
        int len, lags;
    };
    // Covers a single sample, lags beyond the signal ((3, 5) and (1500, 2000)), which must come
    // out +0, and pairs of neighbouring sizes such as 599/600, 855/856 and 1024/1025.
    const Case cases[] = {{1, 1},       {3, 5},       {6, 6},       {7, 5},     {7, 6},     {8, 8},      {10, 8},      {11, 30},
                          {37, 37},     {100, 3},     {5000, 10},   {599, 599}, {600, 600}, {855, 855}, {856, 856},   {1024, 1024},
                          {1025, 1025}, {1500, 2000}, {3000, 900}};
    forEachDspLevel([&](DspProcessorLevel level) {
        const int threshold = dspAutocorrelationFftFrom[level];
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "len " << c.len << " lags " << c.lags);
            // The seed depends on the case, so each case filters a different signal.
            const std::vector<float> x = RandomSignal(c.len, c.len + c.lags);
            GuardedBuffer dst(4 * c.lags, 8);
            AllocatorWatch watch;
            ASSERT_EQ(kAutocorrBuilds[level].autocorrelation(x.data(), c.len, dst.as<float>(), c.lags), dspOk);
            // The path is chosen by the smaller of length and lags against the level's threshold.
            // Only the FFT path may allocate, and every allocation must be released. So (100, 3)
            // must allocate nothing at any threshold above 3.
            const bool fft = std::min(c.len, c.lags) >= threshold;
            EXPECT_EQ(watch.allocations > 0, fft);
            EXPECT_EQ(watch.allocations, watch.releases);
            EXPECT_TRUE(dst.GuardsIntact());
            // The FFT path gets twice the direct tolerance.
            EXPECT_TRUE(MatchesDirectSum(dst.Read<float>(c.lags), x, fft ? 2e-6 : 1e-6));
        }
        // One sample: its square, exactly.
        const float x = -1.375f;
        float r = 0.0f;
        // A single float square is exact on any path.
        ASSERT_EQ(kAutocorrBuilds[level].autocorrelation(&x, 1, &r, 1), dspOk);
        EXPECT_EQ(r, x * x);
    });
}

// The SSE kernel for every alignment of signal and output: values as the direct sum, nothing written
// past the m lags; the short form (len < 7 or m < 6) equals the generic build's sums.
TEST(Autocorrelation, DirectKernelAlignmentsAndShortForm)
{
    for (DspProcessorLevel level : SseLevels()) {
        for (int len : {1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 40}) {
            for (int m : {1, 4, 5, 6, 7, 9, 13, 40}) {
                // The kernel is only run with no more lags than samples.
                if (m > len) continue;
                const std::vector<float> x = RandomSignal(len, 3 * len + m);
                // Offsets 0, 4, 8 and 12 keep floats aligned at different 16-byte phases; 2
                // misaligns them. The output offset is shifted by 4, so it differs from the
                // input's.
                for (size_t offset : {0u, 4u, 8u, 12u, 2u}) {
                    SCOPED_TRACE(testing::Message() << DspLevelName(level) << " len " << len << " m " << m << " offset " << offset);
                    GuardedBuffer src(4 * len, offset), dst(4 * m, (offset + 4) % 16);
                    src.Load(x.data(), 4 * len);
                    kAutocorrBuilds[level].directF32(src.as<float>(), len, dst.as<float>(), m);
                    EXPECT_TRUE(dst.GuardsIntact());
                    const std::vector<float> r = dst.Read<float>(m);
                    EXPECT_TRUE(MatchesDirectSum(r, x, 1e-6));
                    // In these short cases the SSE kernel must match the generic sums bit for bit,
                    // not just within tolerance.
                    if (len < 7 || m < 6) {
                        std::vector<float> generic(m);
                        ASSERT_EQ(dspAutocorrelation_Generic(x.data(), len, generic.data(), m), dspOk);
                        EXPECT_TRUE(SameBits(r, generic));
                    }
                }
            }
        }
    }
}

TEST(Autocorrelation, FftPathFailuresReleaseEverything)
{
    forEachDspLevel([](DspProcessorLevel level) {
        const auto run = kAutocorrBuilds[level].autocorrelation;
        const std::vector<float> x = RandomSignal(1000, 9);
        GuardedBuffer dst(4 * 1000, 0);
        int allocations;
        {
            // A first successful run counts the allocations that the failure runs below then make
            // fail.
            AllocatorWatch watch;
            ASSERT_EQ(run(x.data(), 1000, dst.as<float>(), 1000), dspOk);
            allocations = watch.allocations;
        }
        GuardedBuffer untouched(4 * 1000, 0);
        // The data buffer (the last allocation) missing, then the spec's.
        for (int failFrom : {allocations - 1, 0}) {
            AllocatorWatch watch(failFrom);
            // Each failing run must return dspErrNoMemory, release every block it got and leave
            // the output untouched.
            EXPECT_EQ(run(x.data(), 1000, untouched.as<float>(), 1000), dspErrNoMemory) << failFrom;
            EXPECT_EQ(watch.allocations, watch.releases);
            EXPECT_TRUE(untouched.RegionUntouched());
        }
        // A signal longer than the real FFT serves, up to lengths whose doubled length leaves 32 bits, is
        // refused before anything is allocated, read or written (the signal here is far shorter than it
        // claims: nothing may touch it).
        for (int len : {(1 << 26) + 1, 1 << 30, std::numeric_limits<int>::max()}) {
            // x holds only 1000 floats, so any read at these lengths would be out of range. The
            // call must fail with dspErrFftOrder before its first allocation.
            AllocatorWatch watch;
            EXPECT_EQ(run(x.data(), len, untouched.as<float>(), 1000), dspErrFftOrder) << len;
            EXPECT_EQ(watch.allocations, 0);
            EXPECT_TRUE(untouched.RegionUntouched());
        }
    });
}

TEST(Autocorrelation, SpectrumKernel)
{
    forEachDspLevel([](DspProcessorLevel level) {
        const auto mul = kAutocorrBuilds[level].mulConj;
        // Element 0 is a real bin and (1, 2) is a pair. With ar = 1, ai = 0, br = 0, bi = 1 the
        // result is re = 1*0 + 0*1 = 0 and im = ai*br - ar*bi = -1, so b becomes {0, 0, -1}.
        std::vector<float> a = {0.0f, 1.0f, 0.0f}, b = {0.0f, 0.0f, 1.0f};
        EXPECT_EQ(mul(a.data(), b.data(), 3), dspOk);
        EXPECT_TRUE(SameValues(b, {0.0f, 0.0f, -1.0f}));
        // Null pointers are refused ahead of the zero length.
        EXPECT_EQ(mul(nullptr, nullptr, 4), dspErrNullPointer);
        EXPECT_EQ(mul(a.data(), nullptr, 3), dspErrNullPointer);
        EXPECT_EQ(mul(a.data(), b.data(), 0), dspErrLength);
        for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 33}) {
            const std::vector<float> x = RandomSignal(n, n), y = RandomSignal(n, n + 100);
            // The same spectrum twice: squared magnitudes, imaginary places exactly 0.
            std::vector<float> power = x;
            // In place with the same spectrum, each imaginary result is ai*ar - ar*ai, two equal
            // products, so it must be exactly +0.
            EXPECT_EQ(mul(power.data(), power.data(), n), dspOk);
            // Two spectra: x times conj(y) bin by bin, as each build rounds it.
            GuardedBuffer out(4 * n, 3);
            out.Load(y.data(), 4 * n);
            EXPECT_EQ(mul(x.data(), out.as<float>(), n), dspOk);
            EXPECT_TRUE(out.GuardsIntact());
            const std::vector<float> got = out.Read<float>(n);
            const bool even = n % 2 == 0;
            for (int i = 0; i < n; ++i) {
                // Element 0 and, for even n, the last element are real bins multiplied plainly.
                // The rest are (real, imaginary) pairs starting at odd indices.
                const bool real = i == 0 || (even && i == n - 1);
                if (real) {
                    EXPECT_EQ(BitsOf(got[i]), BitsOf(x[i] * y[i])) << i;
                    EXPECT_EQ(BitsOf(power[i]), BitsOf(x[i] * x[i])) << i;
                    continue;
                }
                const bool re = i % 2 == 1;
                const int p = re ? i : i - 1;  // the pair's real place
                const float ar = x[p], ai = x[p + 1], br = y[p], bi = y[p + 1];
                float expected;
                // SSE builds round each float product; the generic build works in double and
                // rounds once. Each must match its own rounding bit for bit.
                if (IsSse(level))
                    expected = re ? ar * br + ai * bi : ai * br - ar * bi;
                else
                    expected = static_cast<float>(re ? double(ar) * br + double(ai) * bi : double(ai) * br - double(ar) * bi);
                EXPECT_EQ(BitsOf(got[i]), BitsOf(expected)) << n << " " << i;
                if (!re) {
                    EXPECT_EQ(BitsOf(power[i]), 0u) << i;
                }
            }
        }
    });
}

TEST(Autocorrelation, DirectKernelsOfOtherTypes)
{
    // x = [1, i]: r0 = 2, r1 = x1 conj(x0) = i.
    for (DspProcessorLevel level : SseLevels()) {
        const DspComplex32 x[2] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
        DspComplex32 r[2];
        kAutocorrBuilds[level].directC32(x, 2, r, 2);
        EXPECT_EQ(r[0].re, 2.0f);
        EXPECT_EQ(r[0].im, 0.0f);
        EXPECT_EQ(r[1].re, 0.0f);
        EXPECT_EQ(r[1].im, 1.0f);
    }
    for (int len : {2, 3, 4, 7, 8, 9, 30}) {
        for (int m : {1, 2, 3, 4, 6, 7, 30}) {
            if (m > len) continue;
            SCOPED_TRACE(testing::Message() << "len " << len << " m " << m);
            const std::vector<float> re = RandomSignal(len, len), im = RandomSignal(len, len + 50);
            std::vector<std::complex<double>> expected(m);
            std::vector<double> expectedReal(m);
            for (int l = 0; l < m; ++l)
                for (int j = 0; j + l < len; ++j) {
                    expected[l] += std::complex<double>(re[j + l], im[j + l]) * std::conj(std::complex<double>(re[j], im[j]));
                    expectedReal[l] += double(re[j]) * re[j + l];
                }
            std::vector<DspComplex32> x32(len);
            std::vector<DspComplex64> x64(len);
            for (int i = 0; i < len; ++i) {
                x32[i] = {re[i], im[i]};
                x64[i] = {re[i], im[i]};
            }
            for (DspProcessorLevel level : SseLevels()) {
                // One extra slot holds a sentinel of 9 that the kernels must leave in place, so
                // nothing is written past m lags.
                std::vector<DspComplex32> r32(m + 1, DspComplex32{9.0f, 9.0f});
                std::vector<DspComplex64> r64(m + 1, DspComplex64{9.0, 9.0});
                kAutocorrBuilds[level].directC32(x32.data(), len, r32.data(), m);
                kAutocorrBuilds[level].directC64(x64.data(), len, r64.data(), m);
                EXPECT_EQ(r32[m].re, 9.0f);
                EXPECT_EQ(r64[m].re, 9.0);
                for (int l = 0; l < m; ++l) {
                    // The tolerance grows with len because each lag sums up to len products.
                    EXPECT_NEAR(r32[l].re, expected[l].real(), 1e-5 * len);
                    EXPECT_NEAR(r32[l].im, expected[l].imag(), 1e-5 * len);
                    EXPECT_NEAR(r64[l].re, expected[l].real(), 1e-13 * len);
                    EXPECT_NEAR(r64[l].im, expected[l].imag(), 1e-13 * len);
                }
            }
            std::vector<double> x(re.begin(), re.end()), r(m + 1, 9.0);
            // The double-precision real kernel is called directly at its Sse2 build only.
            dspAutocorrelationDirectF64_Sse2(x.data(), len, r.data(), m);
            EXPECT_EQ(r[m], 9.0);
            for (int l = 0; l < m; ++l) EXPECT_NEAR(r[l], expectedReal[l], 1e-13 * len);
        }
    }
    // 16-bit input: exact integer products; a pair of two -32768 squares (2^31) is kept exact.
    for (int len : {5, 8, 9, 12, 31}) {
        for (bool extreme : {false, true}) {
            std::vector<int16_t> x(len);
            const std::vector<float> noise = RandomSignal(len, 7 * len, 32767.0f);
            // In the extreme case every product is 2^30, so each lag is a count of at most 31
            // times 2^30. That value is exact in a float, and a single rounding would show.
            for (int i = 0; i < len; ++i) x[i] = extreme ? int16_t{-32768} : static_cast<int16_t>(noise[i]);
            // At most seven lags, and never more than the samples.
            const int m = std::min(len, 7);
            std::vector<float> r(m + 1, 9.0f);
            dspAutocorrelationDirectS16ToF32_Sse2(x.data(), len, r.data(), m);
            EXPECT_EQ(r[m], 9.0f);
            for (int l = 0; l < m; ++l) {
                int64_t exact = 0;
                for (int j = 0; j + l < len; ++j) exact += int64_t{x[j]} * x[j + l];
                if (extreme)
                    EXPECT_EQ(r[l], static_cast<float>(exact)) << len << " " << l;
                else
                    EXPECT_NEAR(r[l], static_cast<double>(exact), 2e-6 * std::fabs(static_cast<double>(exact)) + 1) << len << " " << l;
            }
        }
    }
}

}  // namespace
