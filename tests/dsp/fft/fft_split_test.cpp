// The split-array FFT kernels: whole transforms and passes-only forms at every SSE level, against a
// single-precision model of their pass order (bit for bit), the interleaved kernels of the same level and
// a double-precision DFT; the quarter-pair and final-pass kernels that split a transform four ways.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/fft/fft_radix.h"
#include "dsp/fft/fft_split.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/fft/fft_reference.h"
#include "tests/dsp/fft/fft_test_tables.h"

using namespace zeltest;

namespace {

using MediumSplit = void (*)(const float*, const float*, float*, float*, int, const float*, const int32_t*, float*);
using PassesSplit = void (*)(float*, float*, int, const float*, float*);
using Medium = void (*)(const float*, float*, int, const float*, const int32_t*, float*);
// Index [exponent +1 ? 1 : 0][level]; Fwd is the exponent +1 transform.
const MediumSplit kMediumSplit[2][dspLevelCount] = {DSP_SSE_LEVEL_BUILDS(dspFftInvMediumSplit), DSP_SSE_LEVEL_BUILDS(dspFftFwdMediumSplit)};
// Passes-only kernels, indexed [exponent +1 ? 1 : 0][level] like kMediumSplit. They take real and
// imaginary arrays already in bit-reversed order and transform them in place, with no bit-reversal
// table.
const PassesSplit kPassesSplit[2][dspLevelCount] = {DSP_SSE_LEVEL_BUILDS(dspFftInvPassesSplit), DSP_SSE_LEVEL_BUILDS(dspFftFwdPassesSplit)};
// Interleaved kernels with the same indexing. The tests hold the split kernels to their output bit
// for bit.
const Medium kMedium[2][dspLevelCount] = {DSP_SSE_LEVEL_BUILDS(dspFftInvMedium), DSP_SSE_LEVEL_BUILDS(dspFftFwdMedium)};

// True only when ZEL_FFT_LONG is set to exactly "1". Any other value, or none, keeps the shorter
// order sweep.
bool LongRun()
{
    const char* on = std::getenv("ZEL_FFT_LONG");
    return on && std::string(on) == "1";
}



// Separate real and imaginary arrays, the layout the split kernels read and write.
struct Split {
    std::vector<float> re, im;
};

// Reads the input as re, im pairs, sending even-index floats to re and odd-index floats to im. The
// input is expected to have even size.
Split ToSplit(const std::vector<float>& interleaved)
{
    Split s;
    for (size_t k = 0; k < interleaved.size(); k += 2) s.re.push_back(interleaved[k]), s.im.push_back(interleaved[k + 1]);
    return s;
}
// Inverse of ToSplit: n counts complex values, so the result holds 2n floats. It lets split output
// be compared with interleaved kernels and the double-precision checks.
std::vector<float> Interleave(const float* re, const float* im, size_t n)
{
    std::vector<float> out(2 * n);
    for (size_t k = 0; k < n; ++k) out[2 * k] = re[k], out[2 * k + 1] = im[k];
    return out;
}

// The single-precision model: the butterflies as scalar formulas in the pass order of a level, reading
// the level's own tables. sign is the exponent.
struct Cx {
    float re, im;
};
Cx Add(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
Cx Sub(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
// Multiplies x by c + i s for exponent -1 and by c - i s for +1. Since the tables store cos and
// -sin, either way this rotates by the table angle times the exponent's sign. Each product and sum
// keeps its operand order because the model is compared bit for bit.
Cx Times(Cx x, float c, float s, int sign)
{
    if (sign < 0) return {x.re * c - x.im * s, x.im * c + x.re * s};
    return {x.re * c + x.im * s, x.im * c - x.re * s};
}
// MinusI returns v - i d, since -i (dr + i di) = di - i dr; PlusI returns v + i d.
Cx MinusI(Cx v, Cx d) { return {v.re + d.im, v.im - d.re}; }
Cx PlusI(Cx v, Cx d) { return {v.re - d.im, v.im + d.re}; }

// Bit-reverses the input, then does a four-point pass, then the optional radix-2 eight-point step,
// then radix-4 passes whose block length L grows fourfold, then for the remaining odd orders a
// closing radix-2 pass. The result is in natural order. twiddles may be null for n = 8, since no
// table pass runs there.
std::vector<Cx> ModelFft(const std::vector<float>& x, int order, int sign, bool level1, const float* twiddles)
{
    const size_t n = size_t{1} << order;
    std::vector<Cx> y(n);
    // Value v takes input value ReverseBits(v, order), read from interleaved floats.
    for (size_t v = 0; v < n; ++v) y[v] = {x[2 * ReverseBits(v, order)], x[2 * ReverseBits(v, order) + 1]};
    // A quarter-turn rotation of d. For exponent -1, y1 = b - i d and y3 = b + i d; exponent +1
    // swaps the two.
    const auto rotations = [&](Cx b, Cx d, Cx& y1, Cx& y3) {
        y1 = sign < 0 ? MinusI(b, d) : PlusI(b, d);
        y3 = sign < 0 ? PlusI(b, d) : MinusI(b, d);
    };
    // Each group of four bit-reversed values becomes a four-point transform with no
    // multiplications.
    for (size_t v = 0; v < n; v += 4) {
        const Cx a = Add(y[v], y[v + 1]), b = Sub(y[v], y[v + 1]), c = Add(y[v + 2], y[v + 3]), d = Sub(y[v + 2], y[v + 3]);
        y[v] = Add(a, c);
        y[v + 2] = Sub(a, c);
        rotations(b, d, y[v + 1], y[v + 3]);
    }
    // Eight-point constants, 1/sqrt(2) stored one unit above the nearest float.
    const float h = std::bit_cast<float>(0x3F3504F4u);
    // The four eight-point roots as cos and -sin of 2 pi k/8 for k = 0..3, in the same cos, -sin
    // convention as the tables.
    const float c8[4] = {1.0f, h, 0.0f, -h}, s8[4] = {0.0f, -h, -1.0f, -h};
    // Example with order 5: level 1 runs four-point, eight-point, then one radix-4 pass with L = 8
    // (32 <= 32). Other levels run four-point, radix-4 with L = 4 (16 <= 32), and close with the
    // radix-2 pass over halves of 16.
    const bool eightFirst = n == 8 || (level1 && order % 2);
    if (eightFirst) {
        for (size_t v = 0; v < n; v += 8)
            for (size_t k = 0; k < 4; ++k) {
                const Cx t = Times(y[v + 4 + k], c8[k], s8[k], sign);
                y[v + 4 + k] = Sub(y[v + k], t);
                y[v + k] = Add(y[v + k], t);
            }
    }
    // sub walks the twiddle table pass by pass. A pass of block L uses L/4 records of 24 floats,
    // which is 6L floats.
    const float* sub = twiddles;
    for (size_t L = eightFirst ? 8 : 4; 4 * L <= n; L *= 4) {
        for (size_t b = 0; b < n; b += 4 * L)
            for (size_t k = 0; k < L; ++k) {
                // A record covers butterflies 4g..4g+3 in six rows of four lanes: cos and -sin of
                // w^k, of w^2k, then of w^3k. With bit-reversed input, the block at 2L holds the
                // residue-1 sub-transform and the block at L the residue-2 one. So A takes w^k, C
                // takes w^2k and B takes w^3k.
                const float* rec = sub + 24 * (k / 4) + k % 4;
                const Cx A = Times(y[b + 2 * L + k], rec[0], rec[4], sign);
                const Cx B = Times(y[b + 3 * L + k], rec[16], rec[20], sign);
                const Cx C = Times(y[b + L + k], rec[8], rec[12], sign);
                const Cx S = Add(A, B), D = Sub(A, B), U = Add(y[b + k], C), V = Sub(y[b + k], C);
                y[b + k] = Add(S, U);
                y[b + 2 * L + k] = Sub(U, S);
                rotations(V, D, y[b + L + k], y[b + 3 * L + k]);
            }
        // For order 8 the offsets run 0, 24 (after L = 4), then 120 (after L = 16).
        sub += 6 * L;
    }
    // The closing radix-2 pass reads the table left after the radix-4 sub-tables. Its layout is
    // blocked: per four butterflies, four cos lanes then four -sin lanes.
    if (!eightFirst && order % 2) {
        for (size_t k = 0; k < n / 2; ++k) {
            const Cx t = Times(y[n / 2 + k], sub[8 * (k / 4) + k % 4], sub[8 * (k / 4) + 4 + k % 4], sign);
            y[n / 2 + k] = Sub(y[k], t);
            y[k] = Add(y[k], t);
        }
    }
    return y;
}

::testing::AssertionResult SameBitsAs(const float* re, const float* im, const std::vector<Cx>& expected)
{
    // Compares bit patterns, so +0 against -0 and differing NaN payloads count as mismatches. It
    // reports the first mismatch and checks expected.size() values.
    for (size_t k = 0; k < expected.size(); ++k)
        if (BitsOf(re[k]) != BitsOf(expected[k].re) || BitsOf(im[k]) != BitsOf(expected[k].im))
            return ::testing::AssertionFailure() << "value " << k << ": " << re[k] << ", " << im[k] << " against " << expected[k].re
                                                 << ", " << expected[k].im;
    return ::testing::AssertionSuccess();
}

// 8n bytes of work area, 32-byte aligned.
struct Work {
    std::vector<float> storage;
    float* data;
    // The 8 spare floats absorb the up-to-28-byte shift that aligning the pointer up to 32 bytes
    // can cause, so 2n usable floats remain.
    explicit Work(size_t n) : storage(2 * n + 8) { data = reinterpret_cast<float*>(dspAlignUp32(storage.data())); }
};

// Highest order the sweep reaches: 14, or 17 with the long run enabled.
int LastOrder() { return LongRun() ? 17 : 14; }

// Every SSE level and order from 3 upward: the medium split kernel against the pass-order model
// bit for bit, against the double DFT within tolerance, against the interleaved kernel, in place
// at four misalignments, and finally the passes-only form.
TEST(FftSplit, MediumAndPassesFollowThePassOrderOfTheirLevel)
{
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        for (int order = 3; order <= LastOrder(); ++order) {
            SCOPED_TRACE("order " + std::to_string(order));
            const size_t n = size_t{1} << order;
            // Tables are built per level and order; the model reads these same tables, so any
            // table difference shows in both.
            const FftTables tables(level, order);
            // The seed depends on the order, so each order transforms a different signal.
            const std::vector<float> x = RandomComplexSignal(n, 300u + static_cast<uint32_t>(order));
            const Split s = ToSplit(x);
            // One double-precision transform serves both exponents, computed once outside the sign
            // loop.
            const std::vector<ComplexD> reference = ReferenceFft(x.data(), n, +1);
            Work work(n);
            for (int sign : {-1, +1}) {
                SCOPED_TRACE(sign < 0 ? "exponent -1" : "exponent +1");
                // dir 1 selects the exponent +1 kernels.
                const int dir = sign > 0;
                // The level-1 pass order applies only at Sse2.
                const std::vector<Cx> model = ModelFft(x, order, sign, level == dspLevelSse2, tables.twiddles);
                Split out{std::vector<float>(n), std::vector<float>(n)};
                kMediumSplit[dir][level](s.re.data(), s.im.data(), out.re.data(), out.im.data(), static_cast<int>(n), tables.twiddles,
                                         tables.bitReversal, work.data);
                ASSERT_TRUE(SameBitsAs(out.re.data(), out.im.data(), model));
                EXPECT_TRUE(CloseToReference(Interleave(out.re.data(), out.im.data(), n).data(), reference, 1.0, sign < 0));

                // The interleaved kernel of the same level and exponent gives the same bits.
                std::vector<float> interleaved(2 * n);
                kMedium[dir][level](x.data(), interleaved.data(), static_cast<int>(n), tables.twiddles, tables.bitReversal, work.data);
                EXPECT_TRUE(SameBits(interleaved, Interleave(out.re.data(), out.im.data(), n)));

                // In place, and arrays 4, 8 and 12 bytes off a 16-byte boundary: the same bits.
                for (size_t offset : {0, 4, 8, 12}) {
                    // The sizes are bytes: 4n bytes hold n floats. The imaginary array sits 8
                    // bytes further off than the real one, so the two arrays never share an
                    // alignment (offset 4 gives 12).
                    GuardedBuffer re(4 * n, offset), im(4 * n, (offset + 8) % 16);
                    re.Load(s.re.data(), 4 * n);
                    im.Load(s.im.data(), 4 * n);
                    kMediumSplit[dir][level](re.as<float>(), im.as<float>(), re.as<float>(), im.as<float>(), static_cast<int>(n),
                                             tables.twiddles, tables.bitReversal, work.data);
                    EXPECT_TRUE(SameBitsAs(re.as<float>(), im.as<float>(), model)) << "in place, offset " << offset;
                    // Guards confirm the kernel wrote nothing past n floats of either array, nor
                    // before them.
                    ASSERT_TRUE(re.GuardsIntact() && im.GuardsIntact());
                }

                // The passes alone on the bit-reversed copy.
                if (n < (level == dspLevelSse2 ? 32u : 128u)) continue;
                Split reversed{std::vector<float>(n), std::vector<float>(n)};
                // The same reordering the model applies first, so the passes alone must reproduce
                // the model's bits.
                for (size_t v = 0; v < n; ++v) reversed.re[v] = s.re[ReverseBits(v, order)], reversed.im[v] = s.im[ReverseBits(v, order)];
                for (size_t offset : {0, 4}) {
                    // Offsets 0 and 4 pair with imaginary offsets 12 and 8.
                    GuardedBuffer re(4 * n, offset), im(4 * n, 12 - offset);
                    re.Load(reversed.re.data(), 4 * n);
                    im.Load(reversed.im.data(), 4 * n);
                    kPassesSplit[dir][level](re.as<float>(), im.as<float>(), static_cast<int>(n), tables.twiddles, work.data);
                    EXPECT_TRUE(SameBitsAs(re.as<float>(), im.as<float>(), model)) << "passes, offset " << offset;
                    ASSERT_TRUE(re.GuardsIntact() && im.GuardsIntact());
                }
            }
        }
    }
}

// Level 1's odd orders take their eight-point step second, so they differ from the other levels in the
// last bits; even orders give the same bits at every level.
TEST(FftSplit, LevelOneDiffersOnlyForOddOrders)
{
    // Relies on Sse2 and Sse3 being the first two supported levels.
    if (SupportedSseDspLevels().size() < 2) GTEST_SKIP() << "needs levels 1 and 2";
    // One odd and one even order, each with an identical input at both levels.
    for (int order : {7, 8}) {
        const size_t n = size_t{1} << order;
        const Split s = ToSplit(RandomComplexSignal(n, 9));
        std::vector<float> out[2];
        for (DspProcessorLevel level : {dspLevelSse2, dspLevelSse3}) {
            const FftTables tables(level, order);
            Work work(n);
            Split y{std::vector<float>(n), std::vector<float>(n)};
            kMediumSplit[1][level](s.re.data(), s.im.data(), y.re.data(), y.im.data(), static_cast<int>(n), tables.twiddles,
                                   tables.bitReversal, work.data);
            // out[0] holds level 1's result and out[1] level 2's.
            out[level == dspLevelSse3] = Interleave(y.re.data(), y.im.data(), n);
        }
        if (order % 2) {
            size_t differing = 0;
            for (size_t k = 0; k < 2 * n; ++k) differing += BitsOf(out[0][k]) != BitsOf(out[1][k]);
            // More than a quarter of the 2n floats must differ, so a handful of stray bits would
            // not count as the different pass order.
            EXPECT_GT(differing, n / 4) << "order " << order;
        } else {
            EXPECT_TRUE(SameBits(out[0], out[1])) << "order " << order;
        }
    }
}

TEST(FftSplit, WorkedValues)
{
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        // n = 8 reads neither table nor work area, in place too.
        {
            const Split s = ToSplit(RandomComplexSignal(8, 5));
            // A 64-byte work buffer with guards. With null table pointers, the kernel must not
            // dereference either.
            GuardedBuffer work(64, 0);
            Split y = s;
            kMediumSplit[0][level](y.re.data(), y.im.data(), y.re.data(), y.im.data(), 8, nullptr, nullptr, work.as<float>());
            EXPECT_TRUE(work.RegionUntouched());
            // The model needs no table here: for n = 8 the eight-point step runs and the radix-4
            // loop stops at once (4 * 8 > 8).
            EXPECT_TRUE(SameBitsAs(y.re.data(), y.im.data(), ModelFft(Interleave(s.re.data(), s.im.data(), 8), 3, -1, false, nullptr)));
        }
        // A real input of ones: n at 0 and +0 everywhere else, both exponents.
        for (int order : {3, 5, 8, 12}) {
            const size_t n = size_t{1} << order;
            const FftTables tables(level, order);
            Work work(n);
            for (int dir : {0, 1}) {
                std::vector<float> re(n, 1.0f), im(n, 0.0f);
                kMediumSplit[dir][level](re.data(), im.data(), re.data(), im.data(), static_cast<int>(n), tables.twiddles, tables.bitReversal,
                                         work.data);
                // The DC bin sums n ones; every n tested here is exact in float.
                EXPECT_EQ(re[0], static_cast<float>(n));
                EXPECT_EQ(BitsOf(im[0]), 0u);
                // Every other bin must be exactly +0; a -0 result fails.
                for (size_t k = 1; k < n; ++k) ASSERT_TRUE(BitsOf(re[k]) == 0 && BitsOf(im[k]) == 0) << "order " << order << ", value " << k;
            }
        }
        // n = 32, a 1 at x[4], exponent -1: X[1] = e^(-i pi/4). Level 1 takes it from the radix constants
        // (0x3F3504F4), the others from the twiddle table (0x3F3504F3).
        {
            const FftTables tables(level, 5);
            Work work(32);
            std::vector<float> re(32, 0.0f), im(32, 0.0f);
            re[4] = 1.0f;
            kMediumSplit[0][level](re.data(), im.data(), re.data(), im.data(), 32, tables.twiddles, tables.bitReversal, work.data);
            // The exponent -1 angle is 2 pi * 4/32 = pi/4, so X[1] = (h, -h).
            const uint32_t bits = level == dspLevelSse2 ? 0x3F3504F4u : 0x3F3504F3u;
            EXPECT_EQ(BitsOf(re[1]), bits);
            // The imaginary part is the same magnitude with the sign bit set.
            EXPECT_EQ(BitsOf(im[1]), bits | 0x80000000u);
        }
    }
}

// Forward then inverse gives n times the input.
TEST(FftSplit, RoundTripScalesByLength)
{
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        const int order = 11;
        const size_t n = size_t{1} << order;
        const FftTables tables(level, order);
        Work work(n);
        const std::vector<float> x = RandomComplexSignal(n, 77);
        Split y = ToSplit(x);
        // Exponent +1 first, then -1 on the result, both in place; the result should be x scaled
        // by n within the helper's tolerance.
        kMediumSplit[1][level](y.re.data(), y.im.data(), y.re.data(), y.im.data(), static_cast<int>(n), tables.twiddles, tables.bitReversal, work.data);
        kMediumSplit[0][level](y.re.data(), y.im.data(), y.re.data(), y.im.data(), static_cast<int>(n), tables.twiddles, tables.bitReversal, work.data);
        EXPECT_TRUE(CloseToSignal(Interleave(y.re.data(), y.im.data(), n).data(), x, static_cast<double>(n)));
    }
}

// ---- The transform split four ways at the top: two quarter-pair calls, then the final radix-4 pass. ----

using QuarterC32 = void (*)(const float*, float*, int, const float*, const int32_t*, float*);
using QuarterSplit = void (*)(const float*, const float*, float*, int, const float*, const int32_t*);
using FinalC32 = void (*)(float*, float*, int, int, const float*);
using FinalSplit = void (*)(const float*, float*, float*, int, int, const float*);
// Only the last three level slots hold kernels; the first three are null. Callers must therefore
// iterate QuarterLevels, never all levels.
#define DSP_SSSE3_LEVEL_BUILDS(name) {nullptr, nullptr, nullptr, name##_Ssse3, name##_Sse41, name##_Avx}
const QuarterC32 kQuarterC32[2][dspLevelCount] = {DSP_SSSE3_LEVEL_BUILDS(dspFftInvQuarterPairC32), DSP_SSSE3_LEVEL_BUILDS(dspFftFwdQuarterPairC32)};
const QuarterSplit kQuarterSplit[2][dspLevelCount] = {DSP_SSSE3_LEVEL_BUILDS(dspFftInvQuarterPairSplit),
                                                      DSP_SSSE3_LEVEL_BUILDS(dspFftFwdQuarterPairSplit)};
const FinalC32 kFinalC32[2][dspLevelCount] = {DSP_SSSE3_LEVEL_BUILDS(dspFftInvFinalRadix4C32), DSP_SSSE3_LEVEL_BUILDS(dspFftFwdFinalRadix4C32)};
const FinalSplit kFinalSplit[2][dspLevelCount] = {DSP_SSSE3_LEVEL_BUILDS(dspFftInvFinalRadix4Split),
                                                  DSP_SSSE3_LEVEL_BUILDS(dspFftFwdFinalRadix4Split)};

// Supported levels from Ssse3 upward, the only ones with quarter-pair and final-pass kernels.
std::vector<DspProcessorLevel> QuarterLevels()
{
    std::vector<DspProcessorLevel> levels;
    for (DspProcessorLevel level : SupportedDspLevels())
        if (level >= dspLevelSsse3) levels.push_back(level);
    return levels;
}

// The radix-4 sub-table of block length n from its record definition: for k = 4g .. 4g + 3 the rows
// cos, -sin of 2 pi k/n, 2k/n, 3k/n.
std::vector<float> FinalTwiddles(size_t n)
{
    std::vector<float> t;
    for (size_t g = 0; g < n / 16; ++g)
        for (size_t f = 1; f <= 3; ++f)
            for (int part = 0; part < 2; ++part)
                for (size_t k = 4 * g; k < 4 * g + 4; ++k) {
                    // The angle of factor f for butterfly k: 2 pi f k/n.
                    const double a = 2 * M_PI * static_cast<double>(f * k) / static_cast<double>(n);
                    t.push_back(static_cast<float>(part ? -std::sin(a) : std::cos(a)));
                }
    return t;
}

// Floats of 16-byte aligned storage.
struct Aligned {
    std::vector<float> storage;
    float* data;
    // Eight spare zeroed floats absorb the alignment shift. dspAlignUp32 gives 32-byte alignment,
    // which also meets 16.
    explicit Aligned(size_t floats) : storage(floats + 8, 0.0f) { data = reinterpret_cast<float*>(dspAlignUp32(storage.data())); }
};

// Value v of a blocked split area.
Cx Blocked(const float* area, size_t v) { return {area[8 * (v / 4) + v % 4], area[8 * (v / 4) + 4 + v % 4]}; }

// n = 4m. The call for half 0 starts at value 0 and fills quarters 0 and 1; the call for half 1
// starts at value 2 and fills quarters 2 and 3. Quarter r holds the m-point transform of x[4j +
// r], and the final pass merges the four.
TEST(FftQuarterPair, TwoCallsAndTheFinalPassGiveTheWholeTransform)
{
    for (DspProcessorLevel level : QuarterLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        for (int mOrder : {5, 6, 11, 12}) {
            SCOPED_TRACE("m = 2^" + std::to_string(mOrder));
            const size_t m = size_t{1} << mOrder, n = 4 * m;
            // Each quarter is an m-point transform, so the m-point tables are used.
            const FftTables tables(level, mOrder);
            const std::vector<float> x = RandomComplexSignal(n, 40u + static_cast<uint32_t>(mOrder));
            const Split s = ToSplit(x);
            const std::vector<ComplexD> reference = ReferenceFft(x.data(), n, +1);
            // The final pass has its own n-point sub-table, copied into aligned storage.
            std::vector<float> sub = FinalTwiddles(n);
            Aligned twiddles(sub.size());
            std::copy(sub.begin(), sub.end(), twiddles.data);
            // 4m floats of work area for the interleaved quarter calls; the split form takes none.
            Work work(2 * m);
            for (int sign : {-1, +1}) {
                SCOPED_TRACE(sign < 0 ? "exponent -1" : "exponent +1");
                const int dir = sign > 0;
                Aligned fromSplit(2 * n), fromC32(2 * n);
                for (size_t half = 0; half < 2; ++half) {
                    kQuarterSplit[dir][level](s.re.data() + 2 * half, s.im.data() + 2 * half, fromSplit.data + 4 * m * half, static_cast<int>(m),
                                              tables.twiddles, tables.bitReversal);
                    kQuarterC32[dir][level](x.data() + 4 * half, fromC32.data + 4 * m * half, static_cast<int>(m), tables.twiddles,
                                            tables.bitReversal, work.data);
                }
                // Each quarter is the mid-size split transform of its residue class, bit for bit.
                for (size_t r = 0; r < 4; ++r) {
                    std::vector<float> cls(2 * m);
                    for (size_t j = 0; j < m; ++j) cls[2 * j] = x[2 * (4 * j + r)], cls[2 * j + 1] = x[2 * (4 * j + r) + 1];
                    // Quarter kernels exist only from Ssse3 up, so the model uses the non-level-1
                    // pass order.
                    const std::vector<Cx> expected = ModelFft(cls, mOrder, sign, false, tables.twiddles);
                    for (size_t k = 0; k < m; ++k) {
                        const Cx a = Blocked(fromSplit.data, r * m + k), b = Blocked(fromC32.data, r * m + k);
                        ASSERT_TRUE(BitsOf(a.re) == BitsOf(expected[k].re) && BitsOf(a.im) == BitsOf(expected[k].im)) << "split, r " << r << " k " << k;
                        ASSERT_TRUE(BitsOf(b.re) == BitsOf(expected[k].re) && BitsOf(b.im) == BitsOf(expected[k].im)) << "C32, r " << r << " k " << k;
                    }
                }
                // The final pass, split and interleaved output, against the transform of x.
                const std::vector<float> source(fromSplit.data, fromSplit.data + 2 * n);
                Split out{std::vector<float>(n), std::vector<float>(n)};
                kFinalSplit[dir][level](fromSplit.data, out.re.data(), out.im.data(), static_cast<int>(m), static_cast<int>(m), twiddles.data);
                const std::vector<float> splitResult = Interleave(out.re.data(), out.im.data(), n);
                EXPECT_TRUE(CloseToReference(splitResult.data(), reference, 1.0, sign < 0));
                // The split final pass must leave its blocked source unchanged.
                EXPECT_TRUE(SameBits(std::vector<float>(fromSplit.data, fromSplit.data + 2 * n), source)) << "split final changed its source";
                std::vector<float> c32(2 * n);
                kFinalC32[dir][level](fromSplit.data, c32.data(), static_cast<int>(m), static_cast<int>(m), twiddles.data);
                // The interleaved final pass must give the same bits as the split one.
                EXPECT_TRUE(SameBits(c32, splitResult));
                // The same pass in calls of four butterflies.
                std::vector<float> pieces(2 * n);
                for (size_t k = 0; k < m; k += 4)
                    kFinalC32[dir][level](fromSplit.data + 2 * k, pieces.data() + 2 * k, static_cast<int>(m), 4, twiddles.data + 6 * k);
                EXPECT_TRUE(SameBits(pieces, splitResult));
            }
        }
    }
}

// With an even order the twiddle table of the 4m-point transform holds the final sub-table as its last.
TEST(FftQuarterPair, FinalPassReadsTheSpecTableForEvenOrders)
{
    // An order-8 whole transform against two order-6 quarter calls and one final pass, at exponent
    // -1 only.
    for (DspProcessorLevel level : QuarterLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        const int order = 8;
        const size_t n = 256, q = 64;
        // The quarters use the order-6 tables; the final pass reads the order-8 table.
        const FftTables whole(level, order), quarter(level, order - 2);
        const std::vector<float> x = RandomComplexSignal(n, 3);
        Aligned area(2 * n);
        Work work(2 * q);
        for (size_t half = 0; half < 2; ++half)
            kQuarterC32[0][level](x.data() + 4 * half, area.data + 4 * q * half, static_cast<int>(q), quarter.twiddles, quarter.bitReversal, work.data);
        std::vector<float> out(2 * n);
        // The last sub-table begins after those of L = 4 and L = 16: 24 + 96 = 120 = 2 * 64 - 8,
        // the offset 2q - 8.
        kFinalC32[0][level](area.data, out.data(), static_cast<int>(q), static_cast<int>(q), whole.twiddles + 2 * q - 8);
        // The whole transform of the same level gives the same bits: the same butterflies in the same order.
        std::vector<float> direct(2 * n);
        // Reusing work sized 2q floats per quarter, the whole 256-point transform serves as the
        // bit-exact comparison.
        kMedium[0][level](x.data(), direct.data(), static_cast<int>(n), whole.twiddles, whole.bitReversal, work.data);
        EXPECT_TRUE(SameBits(out, direct));
        EXPECT_TRUE(CloseToReference(out.data(), ReferenceFft(x.data(), n, +1), 1.0, true));
    }
}

// The exponent +1 quarter call for half 0 may read only residues 0 and 1 and must stop before the
// source's last two values. The destination may alias the source or be unaligned without changing
// the bits.
TEST(FftQuarterPair, ReadsOnlyItsResidueClassesAndAnyDestination)
{
    for (DspProcessorLevel level : QuarterLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        for (int mOrder : {6, 12}) {
            const size_t m = size_t{1} << mOrder;
            const FftTables tables(level, mOrder);
            Work work(2 * m);
            // Impulses at x[4j + 2] and x[4j + 3] leave the first call's output zero, and NaNs there change
            // nothing. The source ends at value 4m - 2.
            for (bool nan : {false, true}) {
                // The zero case needs exactly zero output; the NaN case needs random residues 0
                // and 1 so the comparison with clean input means something.
                std::vector<float> x = nan ? RandomComplexSignal(4 * m, 2) : std::vector<float>(8 * m, 0.0f);
                for (size_t j = 0; j < m; ++j)
                    for (size_t r : {2, 3})
                        for (size_t part : {0, 1}) x[2 * (4 * j + r) + part] = nan ? std::nanf("") : 0.0f;
                // Value 22 (residue 2) gets real part 1 and value 31 (residue 3) gets imaginary
                // part 1; neither may reach the output.
                if (!nan) x[2 * (4 * 5 + 2)] = 1.0f, x[2 * (4 * 7 + 3) + 1] = 1.0f;
                // clean zeroes residues 2 and 3, so its transform is what x must give if those
                // classes are never read.
                std::vector<float> clean = x;
                for (size_t j = 0; j < m; ++j)
                    for (size_t r : {2, 3}) clean[2 * (4 * j + r)] = clean[2 * (4 * j + r) + 1] = 0.0f;
                // 8m - 4 floats are 4m - 2 complex values, cutting off the last residue-2 and
                // residue-3 values.
                x.resize(8 * m - 4);
                Split sx = ToSplit(x);
                // The split arrays are cut to the same 4m - 2 values.
                sx.re.resize(4 * m - 2), sx.im.resize(4 * m - 2);
                Aligned out(4 * m), expected(4 * m);
                kQuarterC32[1][level](clean.data(), expected.data, static_cast<int>(m), tables.twiddles, tables.bitReversal, work.data);
                kQuarterC32[1][level](x.data(), out.data, static_cast<int>(m), tables.twiddles, tables.bitReversal, work.data);
                // NaN input must match the clean result bit for bit; impulse-only input must give
                // all +0.
                for (size_t k = 0; k < 4 * m; ++k) ASSERT_EQ(BitsOf(out.data[k]), nan ? BitsOf(expected.data[k]) : 0u) << k;
                // The split form writes over the same destination and must meet the same
                // expectations.
                kQuarterSplit[1][level](sx.re.data(), sx.im.data(), out.data, static_cast<int>(m), tables.twiddles, tables.bitReversal);
                for (size_t k = 0; k < 4 * m; ++k) ASSERT_EQ(BitsOf(out.data[k]), nan ? BitsOf(expected.data[k]) : 0u) << k;
            }

            // In place and an unaligned destination give the bits of an aligned one.
            const std::vector<float> x = RandomComplexSignal(4 * m, 11);
            // An aligned destination apart from the source holds every pass: the work area stays untouched.
            Aligned out(4 * m);
            // 16m bytes, 4m floats, stand in for the work area. An aligned destination apart from
            // the source must never write to them.
            GuardedBuffer untouched(16 * m, 0);
            kQuarterC32[0][level](x.data(), out.data, static_cast<int>(m), tables.twiddles, tables.bitReversal, untouched.as<float>());
            EXPECT_TRUE(untouched.RegionUntouched());
            const std::vector<float> expected(out.data, out.data + 4 * m);
            std::vector<float> inPlace = x;
            // The source holds 8m floats, but only the first 4m, the output's length, are
            // compared.
            kQuarterC32[0][level](inPlace.data(), inPlace.data(), static_cast<int>(m), tables.twiddles, tables.bitReversal, work.data);
            EXPECT_TRUE(SameBits(std::vector<float>(inPlace.begin(), inPlace.begin() + 4 * static_cast<long>(m)), expected));
            // A destination 4 bytes off alignment, with guards checked after the call.
            GuardedBuffer unaligned(16 * m, 4);
            kQuarterC32[0][level](x.data(), unaligned.as<float>(), static_cast<int>(m), tables.twiddles, tables.bitReversal, work.data);
            EXPECT_TRUE(SameBits(unaligned.Read<float>(4 * m), expected));
            EXPECT_TRUE(unaligned.GuardsIntact());
        }
    }
}

// An unaligned interleaved destination: the same values, and quarter 0's real parts hold the real part of
// V = P0 - P2 w^2k afterwards. The split form leaves its source alone.
TEST(FftFinalRadix4, UnalignedInterleavedDestinationUsesTheSourceAsScratch)
{
    // A 16-point quarter length (n = 64) with random blocked input, both exponents.
    for (DspProcessorLevel level : QuarterLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        const size_t q = 16, n = 64;
        const std::vector<float> sub = FinalTwiddles(n);
        Aligned twiddles(sub.size());
        std::copy(sub.begin(), sub.end(), twiddles.data);
        std::mt19937 rng(8);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        std::vector<float> area(2 * n);
        for (float& v : area) v = dist(rng);
        for (int dir : {0, 1}) {
            Aligned a(2 * n), b(2 * n);
            std::copy(area.begin(), area.end(), a.data);
            std::copy(area.begin(), area.end(), b.data);
            std::vector<float> aligned(2 * n);
            // With an aligned destination, the source must come back unchanged.
            kFinalC32[dir][level](a.data, aligned.data(), static_cast<int>(q), static_cast<int>(q), twiddles.data);
            EXPECT_TRUE(SameBits(std::vector<float>(a.data, a.data + 2 * n), area)) << "aligned destination changed the source";
            GuardedBuffer dst(8 * n, 8);
            // An 8-byte-offset destination must give the same values, but the source b may be
            // overwritten.
            kFinalC32[dir][level](b.data, dst.as<float>(), static_cast<int>(q), static_cast<int>(q), twiddles.data);
            EXPECT_TRUE(SameBits(dst.Read<float>(2 * n), aligned));
            for (size_t k = 0; k < q; ++k) {
                const Cx p0 = Blocked(area.data(), k), p2 = Blocked(area.data(), 2 * q + k);
                const float* rec = twiddles.data + 24 * (k / 4) + k % 4;
                // The w^2k factor from rows 8 and 12 of butterfly k's record, with the exponent's
                // sign.
                const Cx c = Times(p2, rec[8], rec[12], dir ? +1 : -1);
                // After the call, quarter 0's real lanes hold p0.re minus the real part of that
                // product.
                EXPECT_EQ(BitsOf(b.data[8 * (k / 4) + k % 4]), BitsOf(p0.re - c.re)) << k;
                // The imaginary lanes of quarter 0 keep their input values.
                EXPECT_EQ(BitsOf(b.data[8 * (k / 4) + 4 + k % 4]), BitsOf(area[8 * (k / 4) + 4 + k % 4])) << "imaginary part " << k;
            }
            // For k = 0 the record is 1, 0: X[0] = (Z1[0] + Z3[0]) + (Z0[0] + Z2[0]).
            const Cx z[4] = {Blocked(area.data(), 0), Blocked(area.data(), q), Blocked(area.data(), 2 * q), Blocked(area.data(), 3 * q)};
            // Float addition is not associative, so this bit check pins the grouping of the four
            // terms.
            EXPECT_EQ(BitsOf(aligned[0]), BitsOf((z[1].re + z[3].re) + (z[0].re + z[2].re)));
            EXPECT_EQ(BitsOf(aligned[1]), BitsOf((z[1].im + z[3].im) + (z[0].im + z[2].im)));
        }
    }
}

}  // namespace
