// The split-array first and last stages of the mixed-radix DFT: chained with the ordinary stage kernels
// into whole transforms against a double-precision DFT, bit for bit against the interleaved kernels of
// the same role, and on the butterflies' own worked values. Inv kernels are the exponent -1 set.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "dsp/dft/dft_kernels.h"
#include "dsp/dft/dft_split.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/fft/fft_reference.h"

using namespace zeltest;

namespace {

using FirstSplit = void (*)(const float*, const float*, int, float*, int, int, const int32_t*);
using LastSplit = void (*)(const float*, float*, float*, int, const float*);
using FirstPrimeSplit = void (*)(const float*, const float*, int, float*, int, int, const float*, float*);
using LastPrimeSplit = void (*)(const float*, float*, float*, int, int, const float*, const float*, float*);
using First = void (*)(const float*, int, float*, int, int, const int32_t*);
using Stage = void (*)(const float*, float*, int, int, const float*);
using Prime = void (*)(const float*, float*, int, int, const float*, const float*, float*);

// [exponent +1][radix 2 .. 5][level]
const FirstSplit kFirst[2][4][dspLevelCount] = {
    {DSP_SSE_LEVEL_BUILDS(dspDftInvFirstRadix2Split), DSP_SSE_LEVEL_BUILDS(dspDftInvFirstRadix3Split),
     DSP_SSE_LEVEL_BUILDS(dspDftInvFirstRadix4Split), DSP_SSE_LEVEL_BUILDS(dspDftInvFirstRadix5Split)},
    {DSP_SSE_LEVEL_BUILDS(dspDftFwdFirstRadix2Split), DSP_SSE_LEVEL_BUILDS(dspDftFwdFirstRadix3Split),
     DSP_SSE_LEVEL_BUILDS(dspDftFwdFirstRadix4Split), DSP_SSE_LEVEL_BUILDS(dspDftFwdFirstRadix5Split)}};
const LastSplit kLast[2][4][dspLevelCount] = {
    {DSP_SSE_LEVEL_BUILDS(dspDftInvLastRadix2Split), DSP_SSE_LEVEL_BUILDS(dspDftInvLastRadix3Split),
     DSP_SSE_LEVEL_BUILDS(dspDftInvLastRadix4Split), DSP_SSE_LEVEL_BUILDS(dspDftInvLastRadix5Split)},
    {DSP_SSE_LEVEL_BUILDS(dspDftFwdLastRadix2Split), DSP_SSE_LEVEL_BUILDS(dspDftFwdLastRadix3Split),
     DSP_SSE_LEVEL_BUILDS(dspDftFwdLastRadix4Split), DSP_SSE_LEVEL_BUILDS(dspDftFwdLastRadix5Split)}};
const FirstPrimeSplit kFirstPrimeSplitBuilds[2][dspLevelCount] = {DSP_SSE_LEVEL_BUILDS(dspDftInvFirstPrimeSplit),
                                                       DSP_SSE_LEVEL_BUILDS(dspDftFwdFirstPrimeSplit)};
const LastPrimeSplit kLastPrime[2][dspLevelCount] = {DSP_SSE_LEVEL_BUILDS(dspDftInvLastPrimeSplit),
                                                     DSP_SSE_LEVEL_BUILDS(dspDftFwdLastPrimeSplit)};
const First kFirstInterleaved[2][4][dspLevelCount] = {
    {DSP_SSE_LEVEL_BUILDS(dspDftInvFirstRadix2), DSP_SSE_LEVEL_BUILDS(dspDftInvFirstRadix3), DSP_SSE_LEVEL_BUILDS(dspDftInvFirstRadix4),
     DSP_SSE_LEVEL_BUILDS(dspDftInvFirstRadix5)},
    {DSP_SSE_LEVEL_BUILDS(dspDftFwdFirstRadix2), DSP_SSE_LEVEL_BUILDS(dspDftFwdFirstRadix3), DSP_SSE_LEVEL_BUILDS(dspDftFwdFirstRadix4),
     DSP_SSE_LEVEL_BUILDS(dspDftFwdFirstRadix5)}};
const Stage kStage[2][4][dspLevelCount] = {
    {DSP_SSE_LEVEL_BUILDS(dspDftInvRadix2), DSP_SSE_LEVEL_BUILDS(dspDftInvRadix3), DSP_SSE_LEVEL_BUILDS(dspDftInvRadix4),
     DSP_SSE_LEVEL_BUILDS(dspDftInvRadix5)},
    {DSP_SSE_LEVEL_BUILDS(dspDftFwdRadix2), DSP_SSE_LEVEL_BUILDS(dspDftFwdRadix3), DSP_SSE_LEVEL_BUILDS(dspDftFwdRadix4),
     DSP_SSE_LEVEL_BUILDS(dspDftFwdRadix5)}};
using FirstPrime = void (*)(const float*, int, float*, int, int, const float*, float*);
const FirstPrime kFirstPrimeInterleaved[2][dspLevelCount] = {DSP_SSE_LEVEL_BUILDS(dspDftInvFirstPrime), DSP_SSE_LEVEL_BUILDS(dspDftFwdFirstPrime)};
const Prime kPrimeBuilds[2][dspLevelCount] = {DSP_SSE_LEVEL_BUILDS(dspDftInvPrime), DSP_SSE_LEVEL_BUILDS(dspDftFwdPrime)};


// 16-byte aligned floats, cleared.
struct Buffer {
    std::vector<float> storage;
    float* data;
    explicit Buffer(size_t floats) : storage(floats + 8, 0.0f)
    {
        data = storage.data();
        while (reinterpret_cast<uintptr_t>(data) & 15) ++data;
    }
};

std::complex<double> Root(double num, double den) { return std::polar(1.0, -2 * M_PI * num / den); }

// Stage twiddles w(q, k) = e^(-2 pi i q k/n), q = first .. last, k < L, in the stage layout of L: groups of
// four k (four real parts, four imaginary parts per q) when L is a multiple of 4, pairs of k interleaved
// when L is 2 more, a skipped column 0 and then pairs when L is odd; the prime layout (q from 0) has a
// block of p values per k when L is not a multiple of 4.
Buffer StageTwiddles(int L, int n, int first, int last, bool primeLayout)
{
    std::vector<float> t;
    const auto w = [&](int q, int k) { return Root(static_cast<double>(q) * k, n); };
    const auto push = [&](std::complex<double> v) {
        t.push_back(static_cast<float>(v.real()));
        t.push_back(static_cast<float>(v.imag()));
    };
    if (L % 4 == 0) {
        for (int g = 0; g < L; g += 4)
            for (int q = first; q <= last; ++q) {
                for (int k = g; k < g + 4; ++k) t.push_back(static_cast<float>(w(q, k).real()));
                for (int k = g; k < g + 4; ++k) t.push_back(static_cast<float>(w(q, k).imag()));
            }
    } else if (primeLayout) {
        for (int k = 0; k < L; ++k)
            for (int q = first; q <= last; ++q) push(w(q, k));
    } else {
        int k = 0;
        if (L % 2) {
            for (int q = first; q <= last; ++q) push(w(q, 0));
            k = 1;
        }
        for (; k + 1 < L; k += 2)
            for (int q = first; q <= last; ++q) push(w(q, k)), push(w(q, k + 1));
    }
    Buffer b(t.size());
    std::copy(t.begin(), t.end(), b.data);
    return b;
}

// The root table of p: e^(-2 pi i j/p), then 2p words 2 (j mod p).
Buffer RootTable(int p)
{
    Buffer b(4 * static_cast<size_t>(p));
    for (int j = 0; j < p; ++j) b.data[2 * j] = static_cast<float>(Root(j, p).real()), b.data[2 * j + 1] = static_cast<float>(Root(j, p).imag());
    int32_t* words = reinterpret_cast<int32_t*>(b.data + 2 * p);
    for (int j = 0; j < 2 * p; ++j) words[j] = 2 * (j % p);
    return b;
}

struct SplitParts {
    std::vector<float> re, im;
};
SplitParts ToSplitParts(const std::vector<float>& x)
{
    SplitParts s;
    for (size_t k = 0; k < x.size(); k += 2) s.re.push_back(x[k]), s.im.push_back(x[k + 1]);
    return s;
}

::testing::AssertionResult CloseToDft(const SplitParts& y, const std::vector<float>& x, int sign)
{
    const size_t n = x.size() / 2;
    const std::vector<ComplexD> ref = NaiveDft(ToComplex(x.data(), n), sign);
    for (size_t k = 0; k < n; ++k)
        if (std::abs(std::complex<double>(y.re[k], y.im[k]) - ref[k]) > 4e-6 * static_cast<double>(n))
            return ::testing::AssertionFailure() << "value " << k << ": " << y.re[k] << ", " << y.im[k] << " against " << ref[k];
    return ::testing::AssertionSuccess();
}

int RadixSlot(int r) { return r - 2; }

// A two-stage transform of n = r1 r2: the first stage (radix r1, legs k + r2 q) into the work buffer, then
// the last stage of radix r2 over sub-length r1. Radix 7 and up go through the prime kernels.
SplitParts TwoStages(DspProcessorLevel level, int dir, int r1, int r2, const SplitParts& x)
{
    const int n = r1 * r2;
    Buffer work(2 * static_cast<size_t>(n) + 8), scratch(64 * 16);
    const int32_t index[1] = {0};
    if (r1 <= 5) {
        kFirst[dir][RadixSlot(r1)][level](x.re.data(), x.im.data(), 1, work.data, r2, 1, index);
    } else {
        const Buffer roots = RootTable(r1);
        kFirstPrimeSplitBuilds[dir][level](x.re.data(), x.im.data(), 1, work.data, r1, r2, roots.data, scratch.data);
    }
    SplitParts y{std::vector<float>(static_cast<size_t>(n)), std::vector<float>(static_cast<size_t>(n))};
    if (r2 <= 5) {
        const Buffer tw = StageTwiddles(r1, n, 1, r2 - 1, false);
        kLast[dir][RadixSlot(r2)][level](work.data, y.re.data(), y.im.data(), r1, tw.data);
    } else {
        const Buffer tw = StageTwiddles(r1, n, 0, r2 - 1, true), roots = RootTable(r2);
        kLastPrime[dir][level](work.data, y.re.data(), y.im.data(), r2, r1, roots.data, tw.data, scratch.data);
    }
    return y;
}

TEST(DftSplit, TwoStageTransformsMatchTheDft)
{
    // First radix, last radix: every radix in both roles, sub-lengths of each layout, primes with pairs of
    // terms and a lone last term (7), an even count of terms (13), and more (17).
    const int chains[][2] = {{4, 2}, {4, 3}, {4, 4}, {4, 5}, {2, 3}, {2, 5}, {3, 3}, {3, 5}, {5, 3}, {5, 5}, {4, 7},
                             {13, 3}, {2, 17}, {3, 13}, {4, 13}, {17, 1}, {7, 1}, {3, 1}};
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        for (const auto& c : chains) {
            const int n = c[0] * c[1];
            SCOPED_TRACE(std::to_string(c[0]) + " then " + std::to_string(c[1]));
            const std::vector<float> x = RandomComplexSignal(static_cast<size_t>(n), static_cast<uint32_t>(n));
            const SplitParts s = ToSplitParts(x);
            for (int dir : {0, 1}) {
                SplitParts y;
                if (c[1] == 1) {
                    // A single prime butterfly is the whole transform, written interleaved.
                    Buffer work(2 * static_cast<size_t>(n)), scratch(64 * 16);
                    const Buffer roots = RootTable(c[0]);
                    kFirstPrimeSplitBuilds[dir][level](s.re.data(), s.im.data(), 1, work.data, c[0], 1, roots.data, scratch.data);
                    y = ToSplitParts(std::vector<float>(work.data, work.data + 2 * n));
                } else {
                    y = TwoStages(level, dir, c[0], c[1], s);
                }
                EXPECT_TRUE(CloseToDft(y, x, dir ? +1 : -1)) << (dir ? "exponent +1" : "exponent -1");
            }
        }
    }
}

// 60 = 3 5 4: the radix-4 first stage (index 0, 1, 2; m 5; stride 3), the radix-5 stage kernel over
// sub-length 4 for three blocks, the radix-3 last stage over 20.
TEST(DftSplit, SixtyPointsThroughThreeStages)
{
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        const std::vector<float> x = RandomComplexSignal(60, 60);
        const SplitParts s = ToSplitParts(x);
        const int32_t index[3] = {0, 1, 2};
        const Buffer mid = StageTwiddles(4, 20, 1, 4, false), last = StageTwiddles(20, 60, 1, 2, false);
        for (int dir : {0, 1}) {
            Buffer a(120), b(120);
            kFirst[dir][RadixSlot(4)][level](s.re.data(), s.im.data(), 3, a.data, 5, 3, index);
            kStage[dir][RadixSlot(5)][level](a.data, b.data, 4, 3, mid.data);
            SplitParts y{std::vector<float>(60), std::vector<float>(60)};
            kLast[dir][RadixSlot(3)][level](b.data, y.re.data(), y.im.data(), 20, last.data);
            EXPECT_TRUE(CloseToDft(y, x, dir ? +1 : -1)) << dir;
        }
    }
}

// Value e of a work buffer of sub-length L: split-four groups when L is a multiple of 4, else pairs.
std::complex<float> WorkValue(const float* w, int e, int L)
{
    if (L % 4 == 0) return {w[8 * (e / 4) + e % 4], w[8 * (e / 4) + 4 + e % 4]};
    return {w[2 * e], w[2 * e + 1]};
}

// The split kernels compute the interleaved kernels' values, bit for bit.
TEST(DftSplit, SameBitsAsTheInterleavedKernels)
{
    std::mt19937 rng(5);
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        for (int r = 2; r <= 5; ++r)
            for (int dir : {0, 1}) {
                SCOPED_TRACE("radix " + std::to_string(r) + (dir ? ", exponent +1" : ", exponent -1"));
                // First stage: two blocks of m butterflies at stride 2.
                const int m = 5, stride = 2, count = 2;
                const std::vector<float> x = RandomFloats(2 * (1 + stride * m * r) + 8, rng, false);
                const SplitParts s = ToSplitParts(x);
                const int32_t index[2] = {0, 1};
                Buffer a(2 * static_cast<size_t>(count * m * r)), b(2 * static_cast<size_t>(count * m * r));
                kFirst[dir][RadixSlot(r)][level](s.re.data(), s.im.data(), stride, a.data, m, count, index);
                kFirstInterleaved[dir][RadixSlot(r)][level](x.data(), stride, b.data, m, count, index);
                EXPECT_TRUE(SameBits(a.storage, b.storage)) << "first stage";
                // Last stage, one block, against the stage kernel: every sub-length layout the radix takes.
                for (int L : r % 2 ? std::vector<int>{2, 3, 8, 9, 12} : std::vector<int>{4, 8, 12}) {
                    const int n = r * L;
                    const std::vector<float> in = RandomFloats(2 * static_cast<size_t>(n), rng, false);
                    Buffer src(in.size()), work(in.size());
                    std::copy(in.begin(), in.end(), src.data);
                    const Buffer tw = StageTwiddles(L, n, 1, r - 1, false);
                    SplitParts y{std::vector<float>(static_cast<size_t>(n)), std::vector<float>(static_cast<size_t>(n))};
                    kLast[dir][RadixSlot(r)][level](src.data, y.re.data(), y.im.data(), L, tw.data);
                    kStage[dir][RadixSlot(r)][level](src.data, work.data, L, 1, tw.data);
                    for (int e = 0; e < n; ++e) {
                        const std::complex<float> v = WorkValue(work.data, e, L);
                        ASSERT_TRUE(SameValue(y.re[e], v.real()) && SameValue(y.im[e], v.imag())) << "L " << L << ", value " << e;
                    }
                }
            }
        // The prime kernels likewise, blocked (L = 8) and interleaved (L = 5) last stages.
        for (int p : {7, 13})
            for (int dir : {0, 1}) {
                const Buffer roots = RootTable(p);
                Buffer scratch(64 * 16);
                const std::vector<float> x = RandomFloats(2 * static_cast<size_t>(3 * p) + 8, rng, false);
                const SplitParts s = ToSplitParts(x);
                Buffer a(2 * static_cast<size_t>(3 * p)), b(2 * static_cast<size_t>(3 * p));
                kFirstPrimeSplitBuilds[dir][level](s.re.data(), s.im.data(), 1, a.data, p, 3, roots.data, scratch.data);
                kFirstPrimeInterleaved[dir][level](x.data(), 1, b.data, p, 3, roots.data, scratch.data);
                EXPECT_TRUE(SameBits(a.storage, b.storage)) << "first prime " << p;
                for (int L : {5, 8}) {
                    const int n = p * L;
                    const std::vector<float> in = RandomFloats(2 * static_cast<size_t>(n), rng, false);
                    Buffer src(in.size()), work(in.size());
                    std::copy(in.begin(), in.end(), src.data);
                    const Buffer tw = StageTwiddles(L, n, 0, p - 1, true);
                    SplitParts y{std::vector<float>(static_cast<size_t>(n)), std::vector<float>(static_cast<size_t>(n))};
                    kLastPrime[dir][level](src.data, y.re.data(), y.im.data(), p, L, roots.data, tw.data, scratch.data);
                    kPrimeBuilds[dir][level](src.data, work.data, p, L, roots.data, tw.data, scratch.data);
                    for (int e = 0; e < n; ++e) {
                        const std::complex<float> v = WorkValue(work.data, e, L);
                        ASSERT_TRUE(SameValue(y.re[e], v.real()) && SameValue(y.im[e], v.imag())) << "p " << p << ", L " << L << ", value " << e;
                    }
                }
            }
    }
}

TEST(DftSplit, ButterflyWorkedValues)
{
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        const int32_t index[1] = {0};
        // One butterfly of radix r from legs l = 0 .. r - 1 of a split input.
        const auto butterfly = [&](int dir, int r, std::vector<float> re, std::vector<float> im) {
            Buffer out(2 * static_cast<size_t>(r) + 8);
            if (r <= 5)
                kFirst[dir][RadixSlot(r)][level](re.data(), im.data(), 1, out.data, 1, 1, index);
            else {
                const Buffer roots = RootTable(r);
                Buffer scratch(64);
                kFirstPrimeSplitBuilds[dir][level](re.data(), im.data(), 1, out.data, r, 1, roots.data, scratch.data);
            }
            std::vector<std::complex<float>> y;
            for (int q = 0; q < r; ++q) y.push_back(WorkValue(out.data, q, r == 4 ? 4 : 1));
            return y;
        };
        for (int r : {2, 3, 4, 5, 7, 11})
            for (int dir : {0, 1}) {
                std::vector<float> re(static_cast<size_t>(r), 0.0f), im(static_cast<size_t>(r), 0.0f);
                re[0] = 1.0f;
                for (const auto& v : butterfly(dir, r, re, im)) EXPECT_TRUE(v == std::complex<float>(1.0f, 0.0f)) << r << ": " << v;
            }
        const float s3 = -0.866025388f;
        const auto r3 = butterfly(0, 3, {0, 1, 0}, {0, 0, 0});
        EXPECT_EQ(r3[1], std::complex<float>(-0.5f, s3));
        EXPECT_EQ(r3[2], std::complex<float>(-0.5f, -s3));
        const auto r3plus = butterfly(1, 3, {0, 1, 0}, {0, 0, 0});
        EXPECT_EQ(r3plus[1], std::complex<float>(-0.5f, -s3));
        const auto r4 = butterfly(0, 4, {0, 1, 0, 0}, {0, 0, 0, 0});
        EXPECT_EQ(r4[1], std::complex<float>(0.0f, -1.0f));
        EXPECT_EQ(r4[3], std::complex<float>(0.0f, 1.0f));
        const auto r4plus = butterfly(1, 4, {0, 1, 0, 0}, {0, 0, 0, 0});
        EXPECT_EQ(r4plus[1], std::complex<float>(0.0f, 1.0f));
        // Radix 2 has no sign; exponent +1 of x is the conjugate of exponent -1 of conj(x), bit for bit.
        std::mt19937 rng(3);
        for (int r : {2, 3, 4, 5, 7, 13}) {
            std::vector<float> re = RandomFloats(static_cast<size_t>(r), rng, false), im = RandomFloats(static_cast<size_t>(r), rng, false);
            std::vector<float> negIm = im;
            for (float& v : negIm) v = -v;
            const auto plus = butterfly(1, r, re, im), minus = butterfly(0, r, re, negIm);
            for (int q = 0; q < r; ++q) {
                EXPECT_EQ(BitsOf(plus[q].real()), BitsOf(minus[q].real())) << r << " " << q;
                EXPECT_EQ(BitsOf(plus[q].imag()), BitsOf(-minus[q].imag())) << r << " " << q;
            }
            if (r == 2) {
                const auto same = butterfly(0, 2, re, im);
                EXPECT_TRUE(same == plus);
            }
        }
        // An odd sub-length never reads the twiddles of column 0.
        for (int r : {3, 5, 7}) {
            const int L = 3, n = r * L;
            std::mt19937 g(9);
            const std::vector<float> in = RandomFloats(2 * static_cast<size_t>(n), g, false);
            Buffer src(in.size()), scratch(64 * 16);
            std::copy(in.begin(), in.end(), src.data);
            Buffer tw = StageTwiddles(L, n, r <= 5 ? 1 : 0, r - 1, r > 5);
            const Buffer roots = RootTable(r);
            SplitParts a{std::vector<float>(static_cast<size_t>(n)), std::vector<float>(static_cast<size_t>(n))}, b = a;
            const auto run = [&](SplitParts& y) {
                if (r <= 5)
                    kLast[0][RadixSlot(r)][level](src.data, y.re.data(), y.im.data(), L, tw.data);
                else
                    kLastPrime[0][level](src.data, y.re.data(), y.im.data(), r, L, roots.data, tw.data, scratch.data);
            };
            run(a);
            const int column0 = r <= 5 ? 2 * (r - 1) : 2 * r;
            for (int f = 0; f < column0; ++f) tw.data[f] = std::nanf("");
            run(b);
            EXPECT_TRUE(SameBits(a.re, b.re) && SameBits(a.im, b.im)) << r;
        }
    }
}

}  // namespace
