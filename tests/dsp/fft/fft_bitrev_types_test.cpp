// Bit-reversal permutations of floats, doubles, complex doubles and raw words, at every SSE level,
// against an index model: position j receives the element from rev(j).

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/fft/fft_bitrev_types.h"
#include "dsp/fft/fft_tables.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/fft/fft_reference.h"

using namespace zeltest;

namespace {


// Raw bytes of n elements of Bytes bytes: arbitrary patterns (NaN payloads among them) that must come out
// moved and otherwise unchanged.
std::vector<uint8_t> Patterns(size_t bytes, uint32_t seed)
{
    // Seeding from the caller (the tests pass the order) makes each run see the same bytes.
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(bytes);
    // Each byte keeps only the low 8 bits of a 32-bit draw, so any bit pattern, NaN encodings
    // included, can appear.
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// Expected output: element j of y is a copy of element rev(j) of x, moved as raw bytes. For
// example, at order 3 with 4-byte elements, y's element 1 comes from x's element 4 (bytes 16 to
// 19). x must hold bytes << order bytes.
std::vector<uint8_t> Model(const std::vector<uint8_t>& x, size_t bytes, int order)
{
    std::vector<uint8_t> y(x.size());
    for (size_t j = 0; j < (size_t{1} << order); ++j) std::memcpy(&y[bytes * j], &x[bytes * ReverseBits(j, order)], bytes);
    return y;
}

// One permutation kernel seen as bytes: in place (src null) or out of place.
struct Kernel {
    const char* name;
    size_t bytes;
    // Picks the table builder in TableFor (the plain table when true, the swap table when false)
    // and the smallest order tested.
    bool straight;
    // Null for the out-of-place swap-pair entries; the test runs whichever of the two pointers is
    // set.
    void (*inPlace)(void* data, int n, const int32_t* table);
    void (*copy)(const void* src, void* dst, int n, const int32_t* table);
};

// Adapts a typed kernel to the void* signature, so kernels of every element type fit in one Kernel
// list.
template <class T, void (*F)(T*, int, const int32_t*)>
void InPlaceAs(void* data, int n, const int32_t* table)
{
    F(static_cast<T*>(data), n, table);
}
template <class T, void (*F)(const T*, T*, int, const int32_t*)>
void CopyAs(const void* src, void* dst, int n, const int32_t* table)
{
    F(static_cast<const T*>(src), static_cast<T*>(dst), n, table);
}

// Token pasting forms the level-specific names: L = Sse2 and suffix F32 give
// dspFftBitReverseInPlaceF32_Sse2 and dspFftBitReverseF32_Sse2.
#define STRAIGHT(L, T, suffix)                                                                                     \
    Kernel{#suffix, sizeof(T), true, InPlaceAs<T, dspFftBitReverseInPlace##suffix##_##L>, CopyAs<T, dspFftBitReverse##suffix##_##L>}
#define PAIR_IN_PLACE(L, T, suffix) Kernel{#suffix, sizeof(T), false, InPlaceAs<T, dspFftPairBitReverseInPlace##suffix##_##L>, nullptr}
#define PAIR_COPY(L, T, suffix) Kernel{#suffix " copy", sizeof(T), false, nullptr, CopyAs<T, dspFftPairBitReverse##suffix##_##L>}
// Ten entries per level: three straight kernels with both forms, five in-place swap-pair kernels
// and two out-of-place swap-pair kernels.
#define LEVEL_KERNELS(L)                                                                                                          \
    std::vector<Kernel>                                                                                                           \
    {                                                                                                                             \
        STRAIGHT(L, float, F32), STRAIGHT(L, double, F64), STRAIGHT(L, DspComplex64, C64), PAIR_IN_PLACE(L, uint32_t, 32),          \
            PAIR_IN_PLACE(L, float, F32), PAIR_IN_PLACE(L, uint64_t, 64), PAIR_IN_PLACE(L, double, F64),                           \
            PAIR_IN_PLACE(L, DspComplex64, C64), PAIR_COPY(L, uint32_t, 32), PAIR_COPY(L, uint64_t, 64)                            \
    }

// Levels not listed, the generic one among them, get an empty list, so no kernel is tested at that
// level.
std::vector<Kernel> KernelsOf(DspProcessorLevel level)
{
    switch (level) {
    case dspLevelSse2: return LEVEL_KERNELS(Sse2);
    case dspLevelSse3: return LEVEL_KERNELS(Sse3);
    case dspLevelSsse3: return LEVEL_KERNELS(Ssse3);
    case dspLevelSse41: return LEVEL_KERNELS(Sse41);
    case dspLevelAvx: return LEVEL_KERNELS(Avx);
    default: return {};
    }
}

using BuildTable = uint8_t* (*)(int, int32_t*);
// Indexed by DspProcessorLevel in TableFor; the builders' return values are never used.
const BuildTable kStraightTable[] = DSP_SSE_LEVEL_BUILDS(dspFftBuildBitRevTable);
const BuildTable kPairTable[] = DSP_SSE_LEVEL_BUILDS(dspFftBuildSwapBitRevTable);

std::vector<int32_t> TableFor(DspProcessorLevel level, bool straight, int order)
{
    // n/4 + 16 words, each preset to -1 so a word the builder leaves alone stays visible. Below
    // order 2 no builder runs, and the table is all -1.
    std::vector<int32_t> t((size_t{1} << order) / 4 + 16, -1);
    if (order >= 2) (straight ? kStraightTable : kPairTable)[level](order, t.data());
    return t;
}

TEST(FftBitReverseTypes, EveryKernelMatchesTheIndexModel)
{
    for (DspProcessorLevel level : SupportedDspLevels()) {
        // The generic level would return no kernels from KernelsOf anyway.
        if (level == dspLevelGeneric) continue;
        SCOPED_TRACE(DspLevelName(level));
        for (const Kernel& k : KernelsOf(level)) {
            SCOPED_TRACE(k.name);
            // Straight kernels take 8 and 16 up; swap-pair ones every power of two. The largest sizes sit on
            // either side of the out-of-place loop-order thresholds.
            std::vector<int> orders;
            // Straight kernels start at n = 8 (order 3), swap-pair kernels at n = 1 (order 0).
            for (int o = k.straight ? 3 : 0; o <= 12; ++o) orders.push_back(o);
            if (k.straight) orders.insert(orders.end(), {15, 16, 17, 18});
            for (int order : orders) {
                const size_t n = size_t{1} << order, bytes = k.bytes * n;
                const std::vector<int32_t> table = TableFor(level, k.straight, order);
                // n = 8 for the straight kernels, and below 8 for the out-of-place swap-pair ones, read no table.
                const bool noTable = (k.straight && n == 8) || (!k.straight && (k.copy ? n < 8 : n < 4));
                const int32_t* t = noTable ? nullptr : table.data();
                // Patterns is seeded by the order, so every level sees the same bytes for a given
                // order and element size.
                const std::vector<uint8_t> x = Patterns(bytes, static_cast<uint32_t>(order)), expected = Model(x, k.bytes, order);
                // The source sits 0, 4 or 8 bytes past alignment and the destination at 4, 8 or
                // 12, so the two never share an alignment.
                for (size_t offset : {0, 4, 8}) {
                    GuardedBuffer a(bytes, offset), b(bytes, (offset + 4) % 16);
                    a.Load(x.data(), bytes);
                    if (k.copy) {
                        k.copy(a.data(), b.data(), static_cast<int>(n), t);
                        ASSERT_EQ(b.Read<uint8_t>(bytes), expected) << "order " << order << ", offset " << offset;
                        ASSERT_EQ(a.Read<uint8_t>(bytes), x) << "source changed";
                    }
                    if (k.inPlace) {
                        k.inPlace(a.data(), static_cast<int>(n), t);
                        ASSERT_EQ(a.Read<uint8_t>(bytes), expected) << "in place, order " << order << ", offset " << offset;
                        // Bit reversal is its own inverse, so a second application must give back
                        // x exactly.
                        k.inPlace(a.data(), static_cast<int>(n), t);
                        ASSERT_EQ(a.Read<uint8_t>(bytes), x) << "twice, order " << order;
                    }
                    // The guards catch any write outside the bytes of the two buffers.
                    ASSERT_TRUE(a.GuardsIntact() && b.GuardsIntact());
                }
            }
        }
    }
}

// The tables these kernels read, as the builders make them.
TEST(FftBitReverseTypes, TableFormats)
{
    for (DspProcessorLevel level : SupportedDspLevels()) {
        if (level == dspLevelGeneric) continue;
        SCOPED_TRACE(DspLevelName(level));
        // Trims to n/4 + 1 words. In every expectation below, that last word is 0 and not the -1
        // fill, so the builder wrote it.
        const auto words = [&](bool straight, int order) {
            std::vector<int32_t> t = TableFor(level, straight, order);
            t.resize((size_t{1} << order) / 4 + 1);
            return t;
        };
        // The straight table's word i is i reversed over order - 1 bits, here 3 bits: 1 gives 4
        // and 3 gives 6. The order 5 row uses 4 bits: 1 gives 8.
        EXPECT_EQ(words(true, 4), (std::vector<int32_t>{0, 4, 2, 6, 0}));
        EXPECT_EQ(words(true, 5), (std::vector<int32_t>{0, 8, 4, 12, 2, 10, 6, 14, 0}));
        EXPECT_EQ(words(false, 2), (std::vector<int32_t>{0, 0}));
        EXPECT_EQ(words(false, 3), (std::vector<int32_t>{0, 4, 0}));
        EXPECT_EQ(words(false, 4), (std::vector<int32_t>{4, 8, 0, 12, 0}));
        EXPECT_EQ(words(false, 5), (std::vector<int32_t>{4, 16, 12, 24, 0, 28, 20, 8, 0}));
        EXPECT_EQ(words(false, 6), (std::vector<int32_t>{4, 32, 8, 16, 12, 48, 20, 40, 28, 56, 44, 52, 0, 60, 36, 24, 0}));
    }
}

// The small cases spelled out: straight n = 8 and 16, swap-pair n = 1, 2 and 4.
TEST(FftBitReverseTypes, SmallCases)
{
    for (DspProcessorLevel level : SupportedDspLevels()) {
        if (level == dspLevelGeneric) continue;
        SCOPED_TRACE(DspLevelName(level));
        for (const Kernel& k : KernelsOf(level)) {
            // Only 4-byte kernels (float and uint32_t) run here, so the values can be plain
            // uint32_t indices.
            if (k.bytes != 4) continue;
            SCOPED_TRACE(k.name);
            const auto run = [&](size_t n, const int32_t* table) {
                // y starts filled with a marker value, so any slot the copy fails to write shows
                // in the result.
                std::vector<uint32_t> x(n), y(n, 0xDEADBEEFu);
                for (size_t i = 0; i < n; ++i) x[i] = static_cast<uint32_t>(i);
                if (k.copy) {
                    k.copy(x.data(), y.data(), static_cast<int>(n), table);
                    return y;
                }
                k.inPlace(x.data(), static_cast<int>(n), table);
                return x;
            };
            if (k.straight) {
                // n = 8 reads no table. n = 16 gets a one-word table, matching the n/4 + 1 sizing
                // where only the first word is kept.
                const int32_t zero[1] = {0};
                EXPECT_EQ(run(8, nullptr), (std::vector<uint32_t>{0, 4, 2, 6, 1, 5, 3, 7}));
                EXPECT_EQ(run(16, zero), (std::vector<uint32_t>{0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15}));
            } else {
                const int32_t zeros[2] = {0, 0};
                EXPECT_EQ(run(1, nullptr), (std::vector<uint32_t>{0}));
                EXPECT_EQ(run(2, nullptr), (std::vector<uint32_t>{0, 1}));
                EXPECT_EQ(run(4, k.copy ? nullptr : zeros), (std::vector<uint32_t>{0, 2, 1, 3}));
            }
        }
    }
}

}  // namespace
