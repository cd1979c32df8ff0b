// The FFT's kernels on their own: bit reversal, the radix passes and mid-size transforms, and the passes
// of the large orders.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/fft/fft.h"
#include "dsp/fft/fft_bitrev.h"
#include "dsp/fft/fft_column.h"
#include "dsp/fft/fft_radix.h"
#include "dsp/fft/fft_tables.h"
#include "dsp/memory.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/fft/fft_reference.h"
#include "tests/dsp/fft/fft_test_tables.h"

using namespace zeltest;

namespace {

using BitRevInPlace = void (*)(float*, int, const int32_t*);
using BitRevCopy = void (*)(const float*, float*, int, const int32_t*);
using BuildBitRev = uint8_t* (*)(int, int32_t*);
using Medium = void (*)(const float*, float*, int, const float*, const int32_t*, float*);
using Passes = void (*)(float*, int, const float*, float*, int);
// Arrays indexed by DspProcessorLevel. The DSP_LEVEL_BUILDS arrays are used at every level,
// generic included; the DSP_SSE_LEVEL_BUILDS ones are used only at SSE levels.
const BitRevInPlace kInPlace[] = DSP_LEVEL_BUILDS(dspFftBitReverseInPlace);
const BitRevCopy kCopy[] = DSP_LEVEL_BUILDS(dspFftBitReverse);
const BitRevInPlace kPairs[] = DSP_SSE_LEVEL_BUILDS(dspFftBitReversePairsInPlace);
const BuildBitRev kBuildSwap[] = DSP_SSE_LEVEL_BUILDS(dspFftBuildSwapBitRevTable);
const Medium kFwdMedium[] = DSP_SSE_LEVEL_BUILDS(dspFftFwdMedium);
const Medium kInvMedium[] = DSP_SSE_LEVEL_BUILDS(dspFftInvMedium);
const Passes kFwdPasses[] = DSP_SSE_LEVEL_BUILDS(dspFftFwdPasses);
const Passes kInvPasses[] = DSP_SSE_LEVEL_BUILDS(dspFftInvPasses);



// Random floats, special values (NaN payloads included) among them; position i of the permutation model
// holds value rev(i).
std::vector<float> Values(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    // 2n floats hold n interleaved complex values.
    return RandomFloats(2 * n, rng);
}
std::vector<float> Reversed(const std::vector<float>& x, int order)
{
    std::vector<float> y(x.size());
    // Each memcpy moves one 8-byte complex value as raw bits, so NaN payloads reach the
    // expectation unchanged for the SameBits checks.
    for (uint32_t i = 0; i < (1u << order); ++i) std::memcpy(&y[2 * i], &x[2 * ReverseBits(i, order)], 8);
    return y;
}

using Tables = FftTables;

TEST(FftBitReverse, PermutesEveryLengthAtEveryLevel)
{
    for (DspProcessorLevel level : SupportedDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        // The generic build is tested from n = 1; the SSE builds start at n = 8.
        for (int order = level == dspLevelGeneric ? 0 : 3; order <= 17; ++order) {
            const size_t n = size_t{1} << order;
            const Tables tables(level, order);
            const std::vector<float> x = Values(n, static_cast<uint32_t>(order)), expected = Reversed(x, order);
            for (size_t offset : {0, 4, 8}) {
                GuardedBuffer src(8 * n, offset), dst(8 * n, (offset + 4) % 16);
                src.Load(x.data(), 8 * n);
                // n = 8 at levels 1 to 5 has a fixed path and reads no table.
                const int32_t* table = (order == 3 && level != dspLevelGeneric) ? nullptr : tables.bitReversal;
                kCopy[level](src.as<float>(), dst.as<float>(), static_cast<int>(n), table);
                EXPECT_TRUE(SameBits(dst.Read<float>(2 * n), expected)) << "order " << order;
                // Checks that the copy left src alone, because the in-place calls that follow take
                // src as their input.
                EXPECT_TRUE(SameBits(src.Read<float>(2 * n), x)) << "src changed";
                kInPlace[level](src.as<float>(), static_cast<int>(n), table);
                EXPECT_TRUE(SameBits(src.Read<float>(2 * n), expected)) << "in place, order " << order;
                // The permutation is its own inverse.
                kInPlace[level](src.as<float>(), static_cast<int>(n), table);
                EXPECT_TRUE(SameBits(src.Read<float>(2 * n), x)) << "twice, order " << order;
                ASSERT_TRUE(src.GuardsIntact() && dst.GuardsIntact());
            }
        }
        if (level == dspLevelGeneric) continue;
        // The swap-pair kernel of the SSE builds; below 4 values it does nothing.
        for (int order : {2, 5, 12}) {
            const size_t n = size_t{1} << order;
            // n/4 + 1 words, the same size TableFormats checks for the swap table; order 2 gives
            // two words.
            std::vector<int32_t> pairs(n / 4 + 1);
            kBuildSwap[level](order, pairs.data());
            std::vector<float> x = Values(n, 7);
            const std::vector<float> expected = Reversed(x, order);
            kPairs[level](x.data(), static_cast<int>(n), pairs.data());
            EXPECT_TRUE(SameBits(x, expected)) << order;
        }
        // n = 2 with a null table must leave both values bit-identical.
        std::vector<float> two = Values(2, 3);
        const std::vector<float> before = two;
        kPairs[level](two.data(), 2, nullptr);
        EXPECT_TRUE(SameBits(two, before));
    }
}

// The mid-size routine gives the bits of the bit reversal and the radix passes of its level; the passes
// with interleave 0 leave the same values in split-4 groups.
TEST(FftRadixPasses, MediumEqualsBitReversalAndPasses)
{
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        for (int order = 5; order <= 16; ++order) {
            const size_t n = size_t{1} << order;
            const Tables tables(level, order);
            const std::vector<float> x = RandomComplexSignal(n, 100u + static_cast<uint32_t>(order));
            const std::vector<float> reversed = Reversed(x, order);
            std::vector<float> buffer(2 * n + 8);
            // Aligns up to 32 bytes; the 8 spare floats (32 bytes) leave room for the shift so 2n
            // floats still fit.
            float* work = reinterpret_cast<float*>(dspAlignUp32(buffer.data()));
            for (int fwd = 0; fwd < 2; ++fwd) {
                const Medium medium = fwd ? kFwdMedium[level] : kInvMedium[level];
                const Passes passes = fwd ? kFwdPasses[level] : kInvPasses[level];
                // The passes do no reordering of their own, so both pass runs start from the
                // bit-reversed input that the medium routine reorders for itself.
                std::vector<float> viaMedium(2 * n), viaPasses = reversed, split = reversed;
                medium(x.data(), viaMedium.data(), static_cast<int>(n), tables.twiddles, tables.bitReversal, work);
                passes(viaPasses.data(), static_cast<int>(n), tables.twiddles, work, 1);
                EXPECT_TRUE(SameBits(viaMedium, viaPasses)) << "order " << order << (fwd ? " forward" : " inverse");
                passes(split.data(), static_cast<int>(n), tables.twiddles, work, 0);
                // Group g holds 4 real parts, then 4 imaginary parts. For example, split[8g + 1]
                // must equal viaPasses[8g + 2], the real part of value 4g + 1.
                for (size_t g = 0; g < n / 4; ++g)
                    for (size_t t = 0; t < 4; ++t) {
                        ASSERT_EQ(BitsOf(split[8 * g + t]), BitsOf(viaPasses[8 * g + 2 * t])) << order;
                        ASSERT_EQ(BitsOf(split[8 * g + 4 + t]), BitsOf(viaPasses[8 * g + 2 * t + 1])) << order;
                    }
            }
        }
    }
}

// The exponent +1 twin of each routine is the conjugate of the exponent -1 routine on the conjugated
// input, bit for bit; and both are the transform.
TEST(FftRadixPasses, TwinsAreConjugatesAndTransforms)
{
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        for (int order = 3; order <= 14; ++order) {
            const size_t n = size_t{1} << order;
            const Tables tables(level, order);
            const std::vector<float> x = RandomComplexSignal(n, 7u + static_cast<uint32_t>(order));
            std::vector<float> conj = x, fwd(2 * n), inv(2 * n), buffer(2 * n + 8);
            // Negates every imaginary part (odd index), conjugating the input.
            for (size_t k = 1; k < 2 * n; k += 2) conj[k] = -conj[k];
            float* work = reinterpret_cast<float*>(dspAlignUp32(buffer.data()));
            kFwdMedium[level](x.data(), fwd.data(), static_cast<int>(n), tables.twiddles, tables.bitReversal, work);
            kInvMedium[level](conj.data(), inv.data(), static_cast<int>(n), tables.twiddles, tables.bitReversal, work);
            // Conjugating the exponent -1 result should reproduce the +1 result bit for bit.
            for (size_t k = 1; k < 2 * n; k += 2) inv[k] = -inv[k];
            EXPECT_TRUE(SameBits(fwd, inv)) << "order " << order;
            // Compared with the sign +1 reference, so the Fwd routines use exponent +1.
            EXPECT_TRUE(CloseToReference(fwd.data(), ReferenceFft(x.data(), n, +1), 1.0)) << "order " << order;
        }
    }
}

// Level 1 runs odd orders with an eight-point first stage, whose constants differ from the sine table's
// in the last bit: its odd orders differ from level 5 in rounding, its even orders agree.
TEST(FftRadixPasses, LevelOneAndLevelFive)
{
    if (HighestDspLevel() < dspLevelAvx) GTEST_SKIP() << "no level 5 on this processor";
    for (int order : {7, 8}) {
        const size_t n = size_t{1} << order;
        const std::vector<float> x = RandomComplexSignal(n, 5);
        std::vector<float> out[2];
        for (DspProcessorLevel level : {dspLevelSse2, dspLevelAvx}) {
            const Tables tables(level, order);
            std::vector<float> y(2 * n), buffer(2 * n + 8);
            kInvMedium[level](x.data(), y.data(), static_cast<int>(n), tables.twiddles, tables.bitReversal,
                              reinterpret_cast<float*>(dspAlignUp32(buffer.data())));
            EXPECT_TRUE(CloseToReference(y.data(), ReferenceFft(x.data(), n, -1), 1.0));
            // A bool index: out[0] takes the SSE2 result, out[1] the AVX one.
            out[level == dspLevelAvx] = y;
        }
        // Order 8 must match bit for bit; order 7 must not.
        EXPECT_EQ(SameBits(out[0], out[1]), order % 2 == 0) << order;
    }
}

// The work area: an out-of-place call with an aligned dst works in dst and leaves the buffer alone; in
// place, or with dst off a 16-byte boundary, it works in the buffer. n = 8 needs no tables or buffer.
TEST(FftRadixPasses, WorkArea)
{
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        const int order = 9;
        const size_t n = size_t{1} << order;
        const Tables tables(level, order);
        const std::vector<float> x = RandomComplexSignal(n, 9);
        std::vector<float> expected(2 * n);
        std::vector<float> scratch(2 * n + 8);
        kInvMedium[level](x.data(), expected.data(), static_cast<int>(n), tables.twiddles, tables.bitReversal,
                          reinterpret_cast<float*>(dspAlignUp32(scratch.data())));
        // Offset 0 is aligned; offset 8 puts dst off a 16-byte boundary.
        for (size_t dstOffset : {0, 8}) {
            GuardedBuffer buffer(8 * n, 0), dst(8 * n, dstOffset);
            kInvMedium[level](x.data(), dst.as<float>(), static_cast<int>(n), tables.twiddles, tables.bitReversal, buffer.as<float>());
            EXPECT_TRUE(SameBits(dst.Read<float>(2 * n), expected));
            // Whether the work buffer was written depends only on dst's alignment: untouched only
            // when dst is aligned.
            EXPECT_EQ(static_cast<bool>(buffer.RegionUntouched()), dstOffset == 0) << dstOffset;
        }
        GuardedBuffer buffer(8 * n, 0), data(8 * n, 0);
        data.Load(x.data(), 8 * n);
        // The same pointer as source and destination selects the in-place path, which must write
        // the work buffer.
        kInvMedium[level](data.as<float>(), data.as<float>(), static_cast<int>(n), tables.twiddles, tables.bitReversal, buffer.as<float>());
        EXPECT_TRUE(SameBits(data.Read<float>(2 * n), expected));
        EXPECT_FALSE(buffer.RegionUntouched());
        ASSERT_TRUE(buffer.GuardsIntact() && data.GuardsIntact());

        const std::vector<float> x8 = RandomComplexSignal(8, 8);
        std::vector<float> y8(16);
        // n = 8 takes null twiddles, table and work buffer; the result is checked against the
        // direct DFT with sign +1.
        kFwdMedium[level](x8.data(), y8.data(), 8, nullptr, nullptr, nullptr);
        EXPECT_TRUE(CloseToReference(y8.data(), NaiveDft(ToComplex(x8.data(), 8), +1), 1.0));
    }
}

// An impulse at position 1: the exponent -1 transform gives X[k] = exp(-2 pi i k/n).
TEST(FftRadixPasses, ImpulseAtOne)
{
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        const Tables tables(level, 6);
        std::vector<float> x(128, 0.0f), y(128), buffer(136);
        // Index 2 is the real part of element 1, so x is an impulse at position 1.
        x[2] = 1.0f;
        kInvMedium[level](x.data(), y.data(), 64, tables.twiddles, tables.bitReversal, reinterpret_cast<float*>(dspAlignUp32(buffer.data())));
        // y[2] and y[3] are element 1 of the output: the cosine and minus the sine of 2π/64.
        EXPECT_NEAR(y[2], std::cos(2 * M_PI / 64), 1e-7);
        EXPECT_NEAR(y[3], -std::sin(2 * M_PI / 64), 1e-7);
        kFwdMedium[level](x.data(), y.data(), 64, tables.twiddles, tables.bitReversal, reinterpret_cast<float*>(dspAlignUp32(buffer.data())));
        // The exponent +1 routine flips the sign of the imaginary part.
        EXPECT_NEAR(y[3], std::sin(2 * M_PI / 64), 1e-7);
    }
}

TEST(FftRadixPasses, GenericPassesEveryOrder)
{
    for (int order = 2; order <= 12; ++order) {
        const size_t n = size_t{1} << order;
        const Tables tables(dspLevelGeneric, order);
        const std::vector<float> x = RandomComplexSignal(n, 40u + static_cast<uint32_t>(order));
        const std::vector<ComplexD> reference = ReferenceFft(x.data(), n, +1);
        for (int fwd = 0; fwd < 2; ++fwd) {
            // The passes expect bit-reversed input, as in MediumEqualsBitReversalAndPasses.
            std::vector<float> y = Reversed(x, order);
            (fwd ? dspFftFwdPasses_Generic : dspFftInvPasses_Generic)(y.data(), static_cast<int>(n), tables.twiddles);
            // Both directions are checked against the +1 reference. For the inverse, mirrored
            // compares element k with reference element (n - k) % n, which is how the exponent -1
            // transform relates to the +1 one.
            EXPECT_TRUE(CloseToReference(y.data(), reference, 1.0, !fwd)) << order;
        }
    }
}

using ColumnPass = void (*)(const float*, float*, int, int, const float*);
const ColumnPass kInvRadix2[] = DSP_SSE_LEVEL_BUILDS(dspFftInvRadix2Pass);
const ColumnPass kFwdRadix2[] = DSP_SSE_LEVEL_BUILDS(dspFftFwdRadix2Pass);
const ColumnPass kInvRadix4[] = DSP_SSE_LEVEL_BUILDS(dspFftInvRadix4Pass);
const ColumnPass kFwdRadix4[] = DSP_SSE_LEVEL_BUILDS(dspFftFwdRadix4Pass);
using Gather = void (*)(const float*, float*, int, int, int);
using Scatter = void (*)(float*, const float*, int, int, int, int);
using CopyBytes = DspStatus (*)(const void*, void*, int);
const Gather kGather[] = DSP_SSE_LEVEL_BUILDS(dspFftGatherBlock);
const Scatter kScatter[] = DSP_SSE_LEVEL_BUILDS(dspFftScatterBlock);
const CopyBytes kCopyBytes[] = DSP_SSE_LEVEL_BUILDS(dspFftCopyBytes);

// Split-4 values of a block: quarter q, position p.
struct Split4 {
    std::vector<float> data;
    // 8 spare floats so that base(), aligned up to 32 bytes, still has room for all the values.
    explicit Split4(size_t values) : data(2 * values + 8) {}
    float* base() { return reinterpret_cast<float*>(dspAlignUp32(data.data())); }
    // Value v sits in group v/4, lane v%4: for v = 5, the real part is at 9 and the imaginary part
    // at 13.
    ComplexD get(size_t v) { return {base()[8 * (v / 4) + v % 4], base()[8 * (v / 4) + 4 + v % 4]}; }
    void set(size_t v, ComplexD z)
    {
        // Narrowing to float is exact for the small integers these tests store.
        base()[8 * (v / 4) + v % 4] = static_cast<float>(z.real());
        base()[8 * (v / 4) + 4 + v % 4] = static_cast<float>(z.imag());
    }
};

// With unit twiddles the radix-2 pass is a sum and a difference, the radix-4 pass a 4-point transform of
// the quarters taken in the order 0, 2, 1, 3; a second block reuses the same twiddle groups.
TEST(FftColumnPasses, UnitTwiddles)
{
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        alignas(16) float unit[24 * 2];
        for (int g = 0; g < 2; ++g)
            for (int row = 0; row < 6; ++row)
                for (int lane = 0; lane < 4; ++lane) unit[24 * g + 4 * row + lane] = row % 2 ? 0.0f : 1.0f;
        std::mt19937 rng(3);
        // Small integer parts keep every sum and difference exact, so EXPECT_EQ can compare
        // without tolerance.
        std::uniform_int_distribution<int> small(-8, 8);
        const ComplexD I(0, 1);
        for (int fwd = 0; fwd < 2; ++fwd) {
            Split4 block(32);
            for (size_t v = 0; v < 32; ++v) block.set(v, ComplexD(small(rng), small(rng)));
            Split4 in = block;
            (fwd ? kFwdRadix2[level] : kInvRadix2[level])(in.base(), block.base(), 8, 2, unit);
            // Each of the 2 blocks of 16 values pairs value p with value p + 8 in the radix-2
            // pass. The radix-4 pass below uses quarters of 4.
            for (size_t b = 0; b < 2; ++b)
                for (size_t p = 0; p < 8; ++p) {
                    const ComplexD a = in.get(16 * b + p), x = in.get(16 * b + 8 + p);
                    EXPECT_EQ(block.get(16 * b + p), a + x);
                    EXPECT_EQ(block.get(16 * b + 8 + p), a - x);
                }
            for (size_t v = 0; v < 32; ++v) block.set(v, ComplexD(small(rng), small(rng)));
            in = block;
            (fwd ? kFwdRadix4[level] : kInvRadix4[level])(in.base(), block.base(), 4, 2, unit);
            // The quarter-turn factor: +i for the exponent +1 routine, -i for the other.
            const ComplexD rot = fwd ? I : -I;
            for (size_t b = 0; b < 2; ++b)
                for (size_t p = 0; p < 4; ++p) {
                    const ComplexD x0 = in.get(16 * b + p), x1 = in.get(16 * b + 4 + p), x2 = in.get(16 * b + 8 + p), x3 = in.get(16 * b + 12 + p);
                    EXPECT_EQ(block.get(16 * b + p), x0 + x1 + x2 + x3);
                    EXPECT_EQ(block.get(16 * b + 4 + p), x0 - x1 + rot * (x2 - x3));
                    EXPECT_EQ(block.get(16 * b + 8 + p), x0 + x1 - x2 - x3);
                    EXPECT_EQ(block.get(16 * b + 12 + p), x0 - x1 - rot * (x2 - x3));
                }
        }
    }
}

TEST(FftColumnPasses, GatherScatterAndCopy)
{
    for (DspProcessorLevel level : SupportedSseDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        // Mode 1 turns split-4 groups into pairs.
        alignas(16) float groups[16];
        for (int i = 0; i < 16; ++i) groups[i] = static_cast<float>(i + 1);
        std::vector<float> out(16);
        // Mode 1 interleaves each 4-real, 4-imaginary group into pairs: 1, 5 is the first complex
        // value.
        kScatter[level](out.data(), groups, 8, 1, 8, 1);
        EXPECT_EQ(out, (std::vector<float>{1, 5, 2, 6, 3, 7, 4, 8, 9, 13, 10, 14, 11, 15, 12, 16}));
        // Three rows of 8 values, 20 apart, from an address on and off a 16-byte boundary.
        const std::vector<float> x = Values(64, 1);
        for (size_t offset : {0, 4, 8}) {
            GuardedBuffer src(8 * 64, offset), back(8 * 64, offset);
            src.Load(x.data(), 8 * 64);
            back.Load(x.data(), 8 * 64);
            alignas(16) float dense[48];
            // Gathers 3 rows of 8 values (16 floats) whose starts are 20 values (40 floats) apart
            // into a dense 48-float block.
            kGather[level](src.as<float>(), dense, 20, 3, 8);
            for (size_t r = 0; r < 3; ++r)
                for (size_t f = 0; f < 16; ++f) ASSERT_EQ(BitsOf(dense[16 * r + f]), BitsOf(x[40 * r + f]));
            for (float& v : dense) v = -v;
            kScatter[level](back.as<float>(), dense, 20, 3, 8, 0);
            const std::vector<float> result = back.Read<float>(128);
            for (size_t i = 0; i < 128; ++i) {
                // Row r covers floats 40r to 40r + 15, and the rows end before float 120.
                // Everything outside the rows must keep its original bits.
                const bool inRow = (i % 40) < 16 && i < 120;
                ASSERT_EQ(BitsOf(result[i]), BitsOf(inRow ? -x[i] : x[i])) << i;
            }
            ASSERT_TRUE(src.GuardsIntact() && back.GuardsIntact());
        }
        float a[4] = {1, 2, 3, 4}, b[4] = {};
        EXPECT_EQ(kCopyBytes[level](a, nullptr, 16), dspErrNullPointer);
        EXPECT_EQ(kCopyBytes[level](nullptr, b, 16), dspErrNullPointer);
        // A zero length is rejected before any copy, so b[0] keeps its 0.
        EXPECT_EQ(kCopyBytes[level](a, b, 0), dspErrLength);
        EXPECT_EQ(b[0], 0.0f);
        // The length is in bytes: 16 bytes copy all 4 floats.
        EXPECT_EQ(kCopyBytes[level](a, b, 16), dspOk);
        EXPECT_EQ(b[3], 4.0f);
    }
}

}  // namespace
