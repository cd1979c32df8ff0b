// Chirp-z: the set-up's tables for the worked lengths (FFT length, chirp, kernel, FFT spec, work size),
// the conjugate copy of each build, the relation between the two directions, the work buffer a call
// without one allocates, and a failing FFT step passed on with the destination untouched.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/dft/dft.h"
#include "dsp/dft/dft_chirp.h"
#include "dsp/dft/dft_setup.h"
#include "dsp/fft/fft.h"
#include "dsp/memory.h"
#include "tests/dsp/dft/dft_test_util.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/fft/fft_reference.h"

using namespace zeltest;

namespace {

// m is the smallest power of two not below 2n - 1: 257 needs 1024, not 512.
TEST(DftChirp, SetUpTablesOfTheWorkedLengths)
{
    struct Case {
        int n, m, order;
    };
    for (Case c : {Case{151, 512, 9}, Case{257, 1024, 10}, Case{302, 1024, 10}, Case{1009, 2048, 11}})
        forEachDspLevel([&](DspProcessorLevel) {
            SCOPED_TRACE("length " + std::to_string(c.n));
            DspDftSpec* spec = nullptr;
            ASSERT_EQ(dspDftCreate(&spec, c.n, 1, 3), dspOk);
            EXPECT_EQ(spec->mixedRadix + spec->powerOfTwo, 0);
            EXPECT_EQ(spec->directTwiddles, nullptr);
            EXPECT_EQ(spec->chirpLength, c.m);
            ASSERT_NE(spec->chirpFftSpec, nullptr);
            EXPECT_EQ(spec->chirpFftSpec->order, c.order);
            EXPECT_EQ(spec->chirpFftSpec->scaleForward + spec->chirpFftSpec->scaleInverse, 0);
            EXPECT_EQ(spec->chirpFftSpec->hint, 0);
            int fftBytes = -1;
            dspFftGetBufferSize(spec->chirpFftSpec, &fftBytes);
            EXPECT_EQ(spec->workBytes, fftBytes + 8 * c.m + 32);

            // c[k] = T[k^2 mod 2n] of the table of length 2n, bit for bit; for odd n, c[n - 1] = T[n + 1].
            const TableHolder T(dspDftMakeTwiddles_Generic(2 * c.n));
            for (int k = 0; k < c.n; ++k) {
                const DspComplex32 t = T.table[static_cast<int64_t>(k) * k % (2 * c.n)];
                ASSERT_TRUE(BitsOf(spec->chirp[k].re) == BitsOf(t.re) && BitsOf(spec->chirp[k].im) == BitsOf(t.im)) << k;
            }
            EXPECT_EQ(BitsOf(spec->chirp[1].im), BitsOf(T.table[1].im));
            if (c.n % 2) {
                EXPECT_EQ(BitsOf(spec->chirp[c.n - 1].re), BitsOf(T.table[c.n + 1].re));
            }

            // The kernel transformed back (exponent +1, unscaled): b[k] = conj(c[k]) for k < n, mirrored at
            // m - k, zero between.
            std::vector<DspComplex32> b(spec->chirpKernel, spec->chirpKernel + c.m);
            ASSERT_EQ(dspFftForward(b.data(), b.data(), spec->chirpFftSpec, nullptr), dspOk);
            for (int k = 0; k < c.m; ++k) {
                const int t = k < c.n ? k : c.m - k < c.n ? c.m - k : -1;
                const double re = t < 0 ? 0 : spec->chirp[t].re, im = t < 0 ? 0 : -spec->chirp[t].im;
                ASSERT_NEAR(b[static_cast<size_t>(k)].re, re, 2e-6) << k;
                ASSERT_NEAR(b[static_cast<size_t>(k)].im, im, 2e-6) << k;
            }
            dspDftFree(spec);
        });
}

// The set-up reads a given table of length 2n directly, and makes one when it gets the length n.
TEST(DftChirp, SetUpWithTheCallersTable)
{
    for (DspProcessorLevel level : SupportedDspLevels()) {
        using InitFn = DspStatus (*)(DspDftSpec*, int, const DspComplex32*, int);
        const InitFn init[dspLevelCount] = DSP_LEVEL_BUILDS(dspDftChirpZInit);
        const ScopedDspLevel scoped(level);
        const TableHolder T(dspDftMakeTwiddles_Generic(2 * 151));
        DspDftSpec given{}, made{};
        {
            HeapWatch watch;
            ASSERT_EQ(init[level](&given, 151, T.table, 2 * 151), dspOk);
            const int allocations = watch.allocations(), releases = watch.releases();
            ASSERT_EQ(init[level](&made, 151, nullptr, 151), dspOk);
            // One more block, the table of length 2n, released before the set-up returns.
            EXPECT_EQ(watch.allocations() - allocations, allocations + 1);
            EXPECT_EQ(watch.releases() - releases, releases + 1);
        }
        EXPECT_EQ(std::memcmp(given.chirp, made.chirp, 151 * 8), 0);
        EXPECT_EQ(std::memcmp(given.chirpKernel, made.chirpKernel, 512 * 8), 0);
        for (DspDftSpec* s : {&given, &made}) {
            dspFree(s->chirp);
            dspFree(s->chirpKernel);
            dspFftFree(s->chirpFftSpec);
        }
    }
}

using ConjFn = void (*)(const DspComplex32*, DspComplex32*, int);
const ConjFn kConj[dspLevelCount] = DSP_LEVEL_BUILDS(dspConjC32);

// Every length to 7 and nothing beyond it; the generic build flips the sign, the SSE builds subtract
// from zero, so a zero imaginary part comes out -0 in the one and +0 in the others.
TEST(DftChirp, ConjugateCopy)
{
    for (DspProcessorLevel level : SupportedDspLevels())
        for (int len = 0; len <= 7; ++len) {
            std::vector<float> x = RandomComplexSignal(8, static_cast<uint32_t>(len));
            x[1] = 0.0f;
            x[3] = -0.0f;
            GuardedBuffer dst(64, 4);
            const std::vector<float> before = dst.Read<float>(16);
            kConj[level](reinterpret_cast<const DspComplex32*>(x.data()), dst.as<DspComplex32>(), len);
            const std::vector<float> out = dst.Read<float>(16);
            for (int k = 0; k < 8; ++k) {
                const size_t re = 2 * static_cast<size_t>(k), im = re + 1;
                if (k >= len) {
                    ASSERT_TRUE(BitsOf(out[re]) == BitsOf(before[re]) && BitsOf(out[im]) == BitsOf(before[im])) << len << " " << k;
                    continue;
                }
                EXPECT_EQ(BitsOf(out[re]), BitsOf(x[re]));
                const float expected = level == dspLevelGeneric ? -x[im] : 0.0f - x[im];
                EXPECT_EQ(BitsOf(out[im]), BitsOf(expected)) << DspLevelName(level) << " " << len << " " << k;
            }
            EXPECT_TRUE(dst.GuardsIntact());
        }
}

// The exponent +1 result is the exponent -1 one reversed at 1 .. n - 1, bit for bit; an impulse at 0
// gives ones; in place the same bits.
TEST(DftChirp, DirectionsAndImpulse)
{
    for (int n : {151, 302, 449})
        forEachDspLevel([&](DspProcessorLevel) {
            const size_t count = static_cast<size_t>(n);
            DspDftSpec* spec = nullptr;
            ASSERT_EQ(dspDftCreate(&spec, n, 8, 0), dspOk);
            const std::vector<float> x = RandomComplexSignal(count, 5);
            std::vector<float> fwd(2 * count), inv(2 * count), inPlace = x;
            ASSERT_EQ(dspDftForward(reinterpret_cast<const DspComplex32*>(x.data()), reinterpret_cast<DspComplex32*>(fwd.data()), spec, nullptr), dspOk);
            ASSERT_EQ(dspDftInverse(reinterpret_cast<const DspComplex32*>(x.data()), reinterpret_cast<DspComplex32*>(inv.data()), spec, nullptr), dspOk);
            for (size_t j = 0; j < count; ++j) {
                const size_t mirror = (count - j) % count;
                ASSERT_TRUE(BitsOf(fwd[2 * j]) == BitsOf(inv[2 * mirror]) && BitsOf(fwd[2 * j + 1]) == BitsOf(inv[2 * mirror + 1])) << n << " " << j;
            }
            ASSERT_EQ(dspDftInverse(reinterpret_cast<DspComplex32*>(inPlace.data()), reinterpret_cast<DspComplex32*>(inPlace.data()), spec, nullptr), dspOk);
            EXPECT_TRUE(SameBits(inPlace, inv));
            std::vector<float> impulse(2 * count, 0.0f), y(2 * count);
            impulse[0] = 1.0f;
            ASSERT_EQ(dspDftForward(reinterpret_cast<const DspComplex32*>(impulse.data()), reinterpret_cast<DspComplex32*>(y.data()), spec, nullptr), dspOk);
            for (size_t j = 0; j < count; ++j) {
                EXPECT_NEAR(y[2 * j], 1.0f, 2e-6f) << j;
                EXPECT_NEAR(y[2 * j + 1], 0.0f, 2e-6f) << j;
            }
            dspDftFree(spec);
        });
}

// Without a buffer the entry allocates the spec's work size for the call and releases it, for every
// method that needs one (the power-of-two FFT of the generic level needs none at 1024 points); with the
// caller's buffer it allocates nothing; refused, -9 and dst untouched.
TEST(DftChirp, CallsWithoutABuffer)
{
    forEachDspLevel([](DspProcessorLevel) {
        for (int n : {17, 160, 151, 1024}) {
            SCOPED_TRACE("length " + std::to_string(n));
            DspDftSpec* spec = nullptr;
            ASSERT_EQ(dspDftCreate(&spec, n, 4, 0), dspOk);
            int bytes = 0;
            ASSERT_EQ(dspDftGetBufferSize(spec, &bytes), dspOk);
            const std::vector<float> x = RandomComplexSignal(static_cast<size_t>(n), 9);
            std::vector<float> withBuffer(x.size()), without(x.size(), 7.0f);
            std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
            {
                HeapWatch watch;
                ASSERT_EQ(dspDftInverse(reinterpret_cast<const DspComplex32*>(x.data()), reinterpret_cast<DspComplex32*>(withBuffer.data()),
                                        spec, buffer.data()),
                          dspOk);
                EXPECT_EQ(watch.attempts(), 0);
                ASSERT_EQ(dspDftInverse(reinterpret_cast<const DspComplex32*>(x.data()), reinterpret_cast<DspComplex32*>(without.data()), spec, nullptr),
                          dspOk);
                EXPECT_EQ(watch.allocations(), bytes > 0 ? 1 : 0);
                EXPECT_EQ(watch.releases(), watch.allocations());
            }
            EXPECT_TRUE(SameBits(without, withBuffer));
            if (bytes > 0) {
                HeapWatch refuse(0);
                std::vector<float> untouched(x.size(), 7.0f);
                EXPECT_EQ(dspDftForward(reinterpret_cast<const DspComplex32*>(x.data()), reinterpret_cast<DspComplex32*>(untouched.data()), spec, nullptr),
                          dspErrNoMemory);
                for (float v : untouched) ASSERT_EQ(v, 7.0f);
            }
            dspDftFree(spec);
        }
    });
}

// A failing FFT inside chirp-z is passed on by the entry, which then neither writes nor scales dst.
TEST(DftChirp, FailingFftStepIsPassedOn)
{
    forEachDspLevel([](DspProcessorLevel) {
        DspDftSpec* spec = nullptr;
        ASSERT_EQ(dspDftCreate(&spec, 151, 2, 0), dspOk);
        const std::vector<float> x = RandomComplexSignal(151, 1);
        std::vector<float> y(x.size(), 5.0f);
        spec->chirpFftSpec->tag = 0;
        EXPECT_EQ(dspDftForward(reinterpret_cast<const DspComplex32*>(x.data()), reinterpret_cast<DspComplex32*>(y.data()), spec, nullptr),
                  dspErrWrongTag);
        for (float v : y) ASSERT_EQ(v, 5.0f);
        spec->chirpFftSpec->tag = dspFftSpecTag;
        EXPECT_EQ(dspDftForward(reinterpret_cast<const DspComplex32*>(x.data()), reinterpret_cast<DspComplex32*>(y.data()), spec, nullptr), dspOk);
        dspDftFree(spec);
    });
}

}  // namespace
