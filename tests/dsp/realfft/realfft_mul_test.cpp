// The real FFT's complex products: the kernels at every level that has them, against products formed in
// the test, at every length up to 40 and every alignment; the spectrum multiply of every build; and the
// circular convolution that forward, multiply and inverse give.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/realfft/realfft_mul.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/realfft/realfft_builds.h"

using namespace zeltest;

namespace {

using MulInPlace32 = void (*)(const float*, float*, int);
using Mul32 = void (*)(const float*, const float*, float*, int);
using MulInPlace64 = void (*)(const double*, double*, int);
using Mul64 = void (*)(const double*, const double*, double*, int);

// Each table is indexed by processor level; a null slot marks a level with no such kernel: the
// generic level has none, and the double kernels start at the level after SSE2.
const MulInPlace32 kInPlace32[dspLevelCount] = {nullptr, dspRealFftMulC32InPlace_Sse2, dspRealFftMulC32InPlace_Sse3,
                                                dspRealFftMulC32InPlace_Ssse3, dspRealFftMulC32InPlace_Sse41, dspRealFftMulC32InPlace_Avx};
const Mul32 kOut32[dspLevelCount] = {nullptr, dspRealFftMulC32_Sse2, dspRealFftMulC32_Sse3, dspRealFftMulC32_Ssse3, dspRealFftMulC32_Sse41,
                                     dspRealFftMulC32_Avx};
const MulInPlace64 kInPlace64[dspLevelCount] = {nullptr, nullptr, dspRealFftMulC64InPlace_Sse3, dspRealFftMulC64InPlace_Ssse3,
                                                dspRealFftMulC64InPlace_Sse41, dspRealFftMulC64InPlace_Avx};
const Mul64 kOut64[dspLevelCount] = {nullptr, nullptr, dspRealFftMulC64_Sse3, dspRealFftMulC64_Ssse3, dspRealFftMulC64_Sse41, dspRealFftMulC64_Avx};

// (a, b)(c, e) with each product rounded to T first.
template <class T>
std::vector<T> Products(const std::vector<T>& x, const std::vector<T>& y, size_t len)
{
    // x and y must hold at least 2 len values; for example (1, 2)(3, 4) gives ac = 3, be = 8, bc =
    // 6, ae = 4, so (-5, 10).
    std::vector<T> out(2 * len);
    for (size_t k = 0; k < len; ++k) {
        const T a = x[2 * k], b = x[2 * k + 1], c = y[2 * k], e = y[2 * k + 1];
        const T ac = a * c, be = b * e, bc = b * c, ae = a * e;
        out[2 * k] = ac - be;
        out[2 * k + 1] = bc + ae;
    }
    return out;
}

template <class T>
::testing::AssertionResult SameElements(const std::vector<T>& actual, const std::vector<T>& expected)
{
    // memcmp compares bits rather than values; empty vectors pass without calling it, so their
    // data pointers are never used.
    if (actual.size() == expected.size() && (actual.empty() || std::memcmp(actual.data(), expected.data(), actual.size() * sizeof(T)) == 0))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "results differ";
}

// One kernel family of element type T: in place and out of place, lengths 0 to 40, every byte offset of
// each array (the second one walking), nothing written past 2 len elements.
template <class T, class InPlace, class OutOfPlace>
void CheckKernels(InPlace inPlace, OutOfPlace outOfPlace, const std::vector<T>& x, const std::vector<T>& y)
{
    // Lengths 0 to 40 need up to 80 values of each input, which the callers supply.
    for (size_t len = 0; len <= 40; ++len) {
        const size_t bytes = 2 * len * sizeof(T);
        const std::vector<T> expected = Products(x, y, len);
        for (size_t offA = 0; offA < 16; ++offA) {
            // Since 5 and 3 are odd, as offA runs 0 to 15, offB and offD each take all 16 offsets
            // too, in a different pairing per length; for len 1 and offA 2, offB is 11 and offD is
            // 5.
            const size_t offB = (offA * 5 + len) % 16, offD = (offA + 3 * len) % 16;
            GuardedBuffer a(bytes, offA), b(bytes, offB), d(bytes, offD);
            a.Load(x.data(), bytes);
            b.Load(y.data(), bytes);
            // The out-of-place call comes first, while a and b still hold x and y as loaded.
            outOfPlace(a.as<T>(), b.as<T>(), d.as<T>(), static_cast<int>(len));
            ASSERT_TRUE(SameElements(d.Read<T>(2 * len), expected)) << len << " " << offA;
            // The in-place form writes the products over its second operand, b, so a keeps x and b
            // becomes the result.
            inPlace(a.as<T>(), b.as<T>(), static_cast<int>(len));
            ASSERT_TRUE(SameElements(b.Read<T>(2 * len), expected)) << len << " " << offA;
            // Guards on both sides of every array catch a write or vector store past 2 len
            // elements.
            ASSERT_TRUE(a.GuardsIntact() && b.GuardsIntact() && d.GuardsIntact()) << len << " " << offA;
        }
    }
    // Nothing happens for a length of 0 or below.
    GuardedBuffer b(64, 0);
    // Only the target is guarded; the sources are the test's own vectors, which a length below 1
    // must leave unread.
    inPlace(x.data(), b.as<T>(), -3);
    outOfPlace(x.data(), y.data(), b.as<T>(), -1);
    ASSERT_TRUE(b.RegionUntouched());
}

TEST(RealFftMulKernels, EveryLengthAndAlignment)
{
    // The fixed seed makes the inputs repeatable; 80 floats are 40 complex pairs, the longest
    // length checked.
    std::mt19937 rng(11);
    const std::vector<float> x = RandomFloats(80, rng), y = RandomFloats(80, rng);
    std::vector<double> xd(80), yd(80);
    std::uniform_real_distribution<double> dist(-1e3, 1e3);
    for (size_t i = 0; i < 80; ++i) xd[i] = dist(rng), yd[i] = dist(rng);
    for (DspProcessorLevel level : SupportedDspLevels()) {
        // The generic level is skipped, since its kernel slots are null.
        if (level == dspLevelGeneric) continue;
        SCOPED_TRACE(DspLevelName(level));
        CheckKernels<float>(kInPlace32[level], kOut32[level], x, y);
        if (kInPlace64[level]) CheckKernels<double>(kInPlace64[level], kOut64[level], xd, yd);
        // No conjugation of either operand.
        float unit[2] = {1, 0}, i[2] = {0, 1};
        // Multiplying (1, 0) by (0, 1) gives (0, 1); conjugating either operand would give (0,
        // -1).
        kInPlace32[level](unit, i, 1);
        EXPECT_EQ(i[0], 0.0f);
        EXPECT_EQ(i[1], 1.0f);
    }
}

// The multiply in the test: places 0 (and 1 for an even length) as reals, the pairs after them as
// complex numbers, in double precision; and for each place the sum of the magnitudes of its products,
// which bounds its rounding error.
struct Product {
    std::vector<double> value, size;
};
Product SpectrumProduct(const std::vector<float>& taps, const std::vector<float>& x)
{
    // An odd length has only place 0 real; an even one also has place 1, so len 3 gives a real and
    // one pair, and len 4 two reals and one pair.
    const size_t len = x.size(), first = len % 2 ? 1 : 2;
    Product p{std::vector<double>(len), std::vector<double>(len)};
    // The bound on len only matters when len is 1 with first 2, which the odd rule prevents; the
    // loop then runs first times.
    for (size_t i = 0; i < first && i < len; ++i) {
        p.value[i] = static_cast<double>(x[i]) * taps[i];
        p.size[i] = std::fabs(p.value[i]);
    }
    for (size_t k = first; k + 1 < len; k += 2) {
        const double a = x[k], b = x[k + 1], c = taps[k], d = taps[k + 1];
        p.value[k] = a * c - b * d;
        p.value[k + 1] = a * d + b * c;
        // Each place's bound adds the magnitudes of its two products, since cancellation in the
        // sum can make the value far smaller than its rounding error.
        p.size[k] = std::fabs(a * c) + std::fabs(b * d);
        p.size[k + 1] = std::fabs(a * d) + std::fabs(b * c);
    }
    return p;
}

TEST(RealFftMulSpectrum, AgainstTheComplexProduct)
{
    forEachDspLevel([](DspProcessorLevel level) {
        const RealFftBuild& b = RealFftAt(level);
        for (size_t len : {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 31, 64, 1024, 1027}) {
            const std::vector<float> taps = RandomReal(len, static_cast<uint32_t>(len)), x = RandomReal(len, 500 + static_cast<uint32_t>(len));
            const Product expected = SpectrumProduct(taps, x);
            // 4 len bytes are len floats, placed at an offset of len mod 16 so lengths also vary
            // the alignment.
            GuardedBuffer data(4 * len, len % 16);
            data.Load(x.data(), 4 * len);
            ASSERT_EQ(b.mulSpectrum(taps.data(), data.as<float>(), static_cast<int>(len)), dspOk);
            const std::vector<float> actual = data.Read<float>(len);
            ASSERT_TRUE(data.GuardsIntact()) << len;
            // 3e-7 is about two and a half float epsilons of the magnitude sum: room for the
            // rounding of two products and their sum, while a wrong sign or term exceeds it.
            for (size_t i = 0; i < len; ++i)
                ASSERT_NEAR(actual[i], expected.value[i], 3e-7 * expected.size[i]) << "len " << len << " place " << i;
            // The SSE builds round each product first, as the kernels do.
            if (level != dspLevelGeneric) {
                // The expected float result is rebuilt the way the kernels round it: the real
                // places as single float products, then the pairs through Products.
                std::vector<float> exact(len);
                const size_t first = len % 2 ? 1 : 2;
                exact[0] = x[0] * taps[0];
                if (first == 2) exact[1] = x[1] * taps[1];
                // len - first is always even, so the pairs cover the tail exactly: len 5 gives
                // first 1 and two pairs in places 1 to 4.
                const size_t pairs = (len - first) / 2;
                const std::vector<float> xs(x.begin() + static_cast<ptrdiff_t>(first), x.end());
                const std::vector<float> ts(taps.begin() + static_cast<ptrdiff_t>(first), taps.end());
                const std::vector<float> p = Products(xs, ts, pairs);
                std::copy(p.begin(), p.end(), exact.begin() + static_cast<ptrdiff_t>(first));
                EXPECT_TRUE(SameBits(actual, exact)) << len;
            }
        }
        // Short lengths: one real; two reals; a real and a pair; (1, 0)(0, 1) = (0, 1).
        float one[1] = {3}, two[2] = {3, 5}, three[3] = {2, 1, 0};
        // With t3, place 0 gives 2 times 4 = 8 and the pair gives (1, 0)(0, 1) = (0, 1); with t2,
        // 3 times 2 = 6 and 5 times -1 = -5.
        const float t1[1] = {2}, t2[2] = {2, -1}, t3[3] = {4, 0, 1};
        ASSERT_EQ(b.mulSpectrum(t1, one, 1), dspOk);
        EXPECT_EQ(one[0], 6.0f);
        ASSERT_EQ(b.mulSpectrum(t2, two, 2), dspOk);
        EXPECT_EQ(two[0], 6.0f);
        EXPECT_EQ(two[1], -5.0f);
        ASSERT_EQ(b.mulSpectrum(t3, three, 3), dspOk);
        EXPECT_EQ(three[0], 8.0f);
        EXPECT_EQ(three[1], 0.0f);
        EXPECT_EQ(three[2], 1.0f);
        // Refusals write nothing.
        GuardedBuffer data(64, 0);
        // Null pointers and lengths of 0 or below are refused, and the guarded region stays
        // untouched.
        EXPECT_EQ(b.mulSpectrum(nullptr, data.as<float>(), 4), dspErrNullPointer);
        EXPECT_EQ(b.mulSpectrum(t3, nullptr, 4), dspErrNullPointer);
        EXPECT_EQ(b.mulSpectrum(t3, data.as<float>(), 0), dspErrLength);
        EXPECT_EQ(b.mulSpectrum(t3, data.as<float>(), -2), dspErrLength);
        EXPECT_TRUE(data.RegionUntouched());
    });
}

// Forward, multiply and inverse with flag 2, as the FFT-block filter runs them: the circular convolution.
TEST(RealFftMulSpectrum, CircularConvolution)
{
    for (int order = 0; order <= 12; ++order) {
        SCOPED_TRACE("order " + std::to_string(order));
        const size_t n = size_t{1} << order;
        const std::vector<float> x = RandomReal(n, 40 + static_cast<uint32_t>(order)), taps = RandomReal(n, 80 + static_cast<uint32_t>(order));
        std::vector<double> expected(n, 0.0);
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j) expected[(i + j) % n] += static_cast<double>(x[i]) * taps[j];
        forEachDspLevel([&](DspProcessorLevel level) {
            const RealFftBuild& b = RealFftAt(level);
            // Flag 2 scales the inverse by 1/N, which cancels the N that forward-multiply-inverse
            // gains, so no further scaling is needed.
            RealFftSpecHolder spec(level, order, 2);
            int bytes = 0;
            ASSERT_EQ(b.getBufferSize(spec.get(), &bytes), dspOk);
            // One byte more keeps the vector non-empty when the reported size is 0.
            std::vector<uint8_t> buffer(static_cast<size_t>(bytes) + 1);
            std::vector<float> block = x, spectrum = taps;
            // The taps are transformed in place into the spectrum that mulSpectrum multiplies the
            // block by.
            ASSERT_EQ(b.fwd(spectrum.data(), spectrum.data(), spec.get(), buffer.data()), dspOk);
            ASSERT_EQ(b.fwd(block.data(), block.data(), spec.get(), buffer.data()), dspOk);
            ASSERT_EQ(b.mulSpectrum(spectrum.data(), block.data(), static_cast<int>(n)), dspOk);
            ASSERT_EQ(b.inv(block.data(), block.data(), spec.get(), buffer.data()), dspOk);
            EXPECT_TRUE(CloseToReal(block, expected, 1.0));
        });
    }
}

}  // namespace
