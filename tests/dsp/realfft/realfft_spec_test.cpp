// The real FFT spec: its record beside the complex FFT's, the sizes of every order at every build, the
// set-up's checks and fields, the recombination tables, create, free and buffer size.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/fft/fft.h"
#include "dsp/fft/fft_tables.h"
#include "tests/dsp/allocator_watch.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/realfft/realfft_builds.h"

using namespace zeltest;

namespace {

struct Sizes {
    int spec, init, work;
    bool operator==(const Sizes&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Sizes& s) { return os << s.spec << ", " << s.init << ", " << s.work; }

Sizes RealSizes(DspProcessorLevel level, int order, int flag = 2)
{
    Sizes s{-1, -1, -1};
    EXPECT_EQ(RealFftAt(level).size(order, flag, 0, &s.spec, &s.init, &s.work), dspOk);
    return s;
}

using ComplexSizesFn = DspStatus (*)(int, int, int, int*, int*, int*);
const ComplexSizesFn kComplexSizes[dspLevelCount] = {dspFftGetSizes_Generic, dspFftGetSizes_Sse2,  dspFftGetSizes_Sse3,
                                                     dspFftGetSizes_Ssse3,   dspFftGetSizes_Sse41, dspFftGetSizes_Avx};

Sizes ComplexSizes(DspProcessorLevel level, int order)
{
    Sizes s{-1, -1, -1};
    EXPECT_EQ(kComplexSizes[level](order, 8, 0, &s.spec, &s.init, &s.work), dspOk);
    return s;
}

uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }

TEST(RealFftSpec, RecordIsTheComplexRecordWithEightBytePointers)
{
    EXPECT_EQ(sizeof(DspRealFftSpec), 136u);
    // The complex kernels read the exponent -1 flag where the real record keeps its forward flag.
    EXPECT_EQ(offsetof(DspRealFftSpec, scaleForward), offsetof(DspFftSpec, scaleInverse));
    EXPECT_EQ(offsetof(DspRealFftSpec, bitReversal), 40u);
    EXPECT_EQ(offsetof(DspRealFftSpec, recombForward), 72u);
    EXPECT_EQ(offsetof(DspRealFftSpec, recombInverse), 80u);
    EXPECT_EQ(offsetof(DspRealFftSpec, columnTwiddles), 88u);
    EXPECT_EQ(dspRealFftSmallSpecBytes, 168);
    EXPECT_EQ(dspRealFftHeaderSlackBytes, 192);
}

// Spec, set-up and work bytes at orders 6, 7 and 11, with the record as laid out here taking 160 bytes
// to its 32-byte boundary ahead of the tables.
TEST(RealFftSpec, SizeExamplesOfThisRecord)
{
    for (DspProcessorLevel level : SupportedDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        const bool sse = level != dspLevelGeneric;
        EXPECT_EQ(RealSizes(level, 6), (Sizes{448, 0, 0}));
        EXPECT_EQ(RealSizes(level, 7), (Sizes{1344, 0, sse ? 544 : 0}));
        EXPECT_EQ(RealSizes(level, 11), (Sizes{17664, 2112, sse ? 8224 : 0}));
        // The codelet orders have the record alone; the SSE builds' order 5 the two tables of 8 bins.
        EXPECT_EQ(RealSizes(level, 0), (Sizes{168, 0, 0}));
        EXPECT_EQ(RealSizes(level, 4), (Sizes{168, 0, 0}));
        EXPECT_EQ(RealSizes(level, 5), (Sizes{sse ? 320 : 168, 0, 0}));
        // Buffer sizes: none up to order 6; 4N + 32 from order 7 in the SSE builds (1056 at order 8);
        // none up to order 13 in the generic build, then its large tier's 2048 + 32.
        EXPECT_EQ(RealSizes(level, 8).work, sse ? 1056 : 0);
        EXPECT_EQ(RealSizes(level, 13).work, sse ? 4 * 8192 + 32 : 0);
        EXPECT_EQ(RealSizes(level, 14).work, sse ? 4 * 16384 + 32 : 2080);
        EXPECT_EQ(RealSizes(level, 15).work, sse ? 4 * 32768 + 32 : 2080);
    }
}

// Above order 6 a spec holds the tables of the complex FFT of half its length, sized as that FFT sizes
// them, and the two recombination tables of 2N bytes each; the set-up block holds the sine table of the
// real order and the complex FFT's own scratch.
TEST(RealFftSpec, SizesFollowTheHalfLengthComplexFft)
{
    for (DspProcessorLevel level : SupportedDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        for (int order = 7; order <= 27; ++order) {
            const int n = 1 << order, h = n / 2;
            const Sizes real = RealSizes(level, order), complex = ComplexSizes(level, order - 1);
            EXPECT_EQ(real.spec, complex.spec + 2 * dspAlign32(2 * n)) << order;
            EXPECT_EQ(real.work, complex.work) << order;
            const int sine = dspAlign32(n + 4), complexSine = order - 1 > 10 ? dspAlign32(h + 4) + 32 : 0;
            EXPECT_EQ(real.init, order <= 10 ? 0 : complex.init - complexSine + sine + 32) << order;
        }
        for (int flag : {1, 2, 4, 8}) EXPECT_EQ(RealSizes(level, 20, flag), RealSizes(level, 20, 2));
    }
}

TEST(RealFftSpec, SizingChecksInTheirOrder)
{
    for (DspProcessorLevel level : SupportedDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        const auto sizes = RealFftAt(level).size;
        int s = -7, i = -7, w = -7;
        EXPECT_EQ(sizes(-1, 2, 0, nullptr, nullptr, nullptr), dspErrFftOrder);
        EXPECT_EQ(sizes(31, 3, 0, nullptr, nullptr, nullptr), dspErrFftOrder);
        EXPECT_EQ(sizes(5, 3, 0, &s, &i, nullptr), dspErrNullPointer);
        for (int flag : {0, 3, 16}) EXPECT_EQ(sizes(5, flag, 0, &s, &i, &w), dspErrScaleFlag);
        EXPECT_EQ(sizes(29, 3, 0, &s, &i, &w), dspErrScaleFlag);
        for (int order : {28, 29, 30}) EXPECT_EQ(sizes(order, 2, 0, &s, &i, &w), dspErrFftOrder);
        EXPECT_EQ(s, -7);
        EXPECT_EQ(i, -7);
        EXPECT_EQ(w, -7);
    }
}

TEST(RealFftSpec, CreateRefusesBeforeAllocating)
{
    for (DspProcessorLevel level : SupportedDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        const RealFftBuild& b = RealFftAt(level);
        AllocatorWatch watch;
        DspRealFftSpec* const sentinel = reinterpret_cast<DspRealFftSpec*>(uintptr_t{0x1234});
        DspRealFftSpec* spec = sentinel;
        EXPECT_EQ(b.create(nullptr, 5, 2, 0), dspErrNullPointer);
        for (int order : {-1, 28, 29, 30, 31}) EXPECT_EQ(b.create(&spec, order, 2, 0), dspErrFftOrder) << order;
        for (int flag : {0, 3, 16, -1}) EXPECT_EQ(b.create(&spec, 5, flag, 0), dspErrScaleFlag) << flag;
        EXPECT_EQ(b.create(&spec, 31, 3, 0), dspErrFftOrder);
        EXPECT_EQ(spec, sentinel);
        EXPECT_EQ(watch.allocations, 0);
    }
}

TEST(RealFftSpec, CreateWithoutMemory)
{
    for (DspProcessorLevel level : SupportedDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        const RealFftBuild& b = RealFftAt(level);
        DspRealFftSpec* spec = nullptr;
        for (int order : {3, 9, 11, 14}) {
            {
                AllocatorWatch watch(0);
                EXPECT_EQ(b.create(&spec, order, 2, 0), dspErrNoMemory);
                EXPECT_EQ(spec, nullptr);
            }
            // Above order 10 the set-up block is a second allocation: its failure releases the first.
            AllocatorWatch watch(1);
            EXPECT_EQ(b.create(&spec, order, 2, 0), order > 10 ? dspErrNoMemory : dspOk) << order;
            EXPECT_EQ(watch.allocations, 1);
            if (order > 10) {
                EXPECT_EQ(watch.releases, 1);
                EXPECT_EQ(spec, nullptr);
            } else {
                EXPECT_EQ(b.free(spec), dspOk);
                spec = nullptr;
            }
        }
        // A successful create keeps the spec block only, which free releases.
        AllocatorWatch watch;
        ASSERT_EQ(b.create(&spec, 14, 4, 0), dspOk);
        EXPECT_EQ(watch.allocations, 2);
        EXPECT_EQ(watch.releases, 1);
        EXPECT_EQ(spec->ownsBlock, 1);
        EXPECT_EQ(b.free(spec), dspOk);
        EXPECT_EQ(watch.releases, 2);
    }
}

TEST(RealFftSpec, InitChecksAndFields)
{
    for (DspProcessorLevel level : SupportedDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        const auto init = RealFftAt(level).init;
        const bool sse = level != dspLevelGeneric;
        std::vector<uint8_t> block(8192, 0);
        DspRealFftSpec* spec = nullptr;
        auto* record = reinterpret_cast<DspRealFftSpec*>(dspAlignUp32(block.data()));
        EXPECT_EQ(init(nullptr, -1, 2, 0, block.data(), nullptr), dspErrNullPointer);
        EXPECT_EQ(init(&spec, -1, 2, 0, nullptr, nullptr), dspErrFftOrder);
        EXPECT_EQ(init(&spec, 28, 2, 0, block.data(), nullptr), dspErrFftOrder);
        EXPECT_EQ(init(&spec, 5, 2, 0, nullptr, nullptr), dspErrNullPointer);
        EXPECT_EQ(init(&spec, 5, 3, 0, block.data(), nullptr), dspErrScaleFlag);
        EXPECT_EQ(record->tag, 0);
        // Above order 10 the sine table needs the set-up block: refused, and the record is not valid.
        EXPECT_EQ(init(&spec, 11, 2, 0, block.data(), nullptr), dspErrNullPointer);
        EXPECT_EQ(record->tag, 0);
        EXPECT_EQ(spec, nullptr);

        // Order 0, flag 8: a record alone at the block's first 32-byte boundary.
        std::memset(block.data(), 0xA5, block.size());
        ASSERT_EQ(init(&spec, 0, 8, 12345, block.data() + 3, nullptr), dspOk);
        EXPECT_EQ(Bytes(spec), dspAlignUp32(block.data() + 3));
        EXPECT_EQ(spec->tag, 6);
        EXPECT_EQ(spec->order, 0);
        EXPECT_EQ(spec->hint, 12345);
        EXPECT_EQ(spec->ownsBlock, 0);
        EXPECT_EQ(spec->scaleForward, 0);
        EXPECT_EQ(spec->scaleInverse, 0);
        EXPECT_EQ(BitsOf(spec->scale), 0u);
        EXPECT_EQ(spec->workBytes, 0);
        EXPECT_EQ(spec->bitReversal, nullptr);
        EXPECT_EQ(spec->recombForward, nullptr);
        EXPECT_EQ(spec->levelTables[2], nullptr);

        struct FlagCase {
            int order, flag, scaleForward, scaleInverse;
            uint32_t scale;
        };
        const FlagCase cases[] = {{1, 4, 1, 1, 0x3F3504F3}, {2, 4, 1, 1, 0x3F000000}, {7, 4, 1, 1, 0x3DB504F3},
                                  {6, 1, 1, 0, 0x3C800000}, {6, 2, 0, 1, 0x3C800000}, {9, 8, 0, 0, 0}};
        for (const FlagCase& c : cases) {
            ASSERT_EQ(init(&spec, c.order, c.flag, 0, block.data(), nullptr), dspOk);
            EXPECT_EQ(spec->scaleForward, c.scaleForward) << c.order << " " << c.flag;
            EXPECT_EQ(spec->scaleInverse, c.scaleInverse) << c.order << " " << c.flag;
            EXPECT_EQ(BitsOf(spec->scale), c.scale) << c.order << " " << c.flag;
        }

        // Order 5: the generic build's codelet order; the SSE builds' two tables of 8 bins.
        ASSERT_EQ(init(&spec, 5, 2, 0, block.data(), nullptr), dspOk);
        if (sse) {
            EXPECT_EQ(Bytes(spec->recombForward), Bytes(spec) + 160);
            EXPECT_EQ(Bytes(spec->recombInverse), Bytes(spec) + 224);
        } else {
            EXPECT_EQ(spec->recombForward, nullptr);
        }
        // Order 6: the recombination tables alone, behind the record.
        ASSERT_EQ(init(&spec, 6, 2, 0, block.data(), nullptr), dspOk);
        EXPECT_EQ(spec->bitReversal, nullptr);
        EXPECT_EQ(spec->twiddles, nullptr);
        EXPECT_EQ(Bytes(spec->recombForward), Bytes(spec) + 160);
        EXPECT_EQ(Bytes(spec->recombInverse), Bytes(spec) + 288);
        EXPECT_EQ(spec->workBytes, 0);
        // Order 7: the tables of the 64-point complex FFT first, its bit reversal right behind the record.
        ASSERT_EQ(init(&spec, 7, 2, 0, block.data(), nullptr), dspOk);
        EXPECT_EQ(Bytes(spec->bitReversal), Bytes(spec) + 136);
        EXPECT_EQ(Bytes(spec->twiddles), Bytes(spec) + 224);
        EXPECT_EQ(Bytes(spec->recombForward), Bytes(spec) + 224 + (sse ? 512 : 416));
        EXPECT_EQ(spec->workBytes, sse ? 512 : 0);
    }
}

// The generic build's large tier: half-length orders 11 and 12 need no buffer, order 13 four columns.
TEST(RealFftSpec, GenericLargeTier)
{
    for (int order : {12, 13, 14}) {
        RealFftSpecHolder spec(dspLevelGeneric, order, 2);
        ASSERT_NE(spec.get(), nullptr);
        EXPECT_EQ(spec->workBytes, order == 14 ? 2048 : 0);
        EXPECT_NE(order == 14 ? spec->levelTables[0] : spec->quarterTwiddles, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(spec->recombForward) % 32, 0u);
    }
}

// The values both layouts hold for bin j of order `order`, from the sine table `sine` of sineOrder.
struct Entry {
    float forward[2], inverse[2];
};
Entry ExpectedEntry(const float* sine, int sineOrder, int order, size_t j)
{
    const size_t quarter = (size_t{1} << order) / 4, g = size_t{1} << (sineOrder - order);
    const float s = sine[g * j], c = sine[g * (quarter - j)];
    return {{c * 0.5f, static_cast<float>(0.5 - 0.5 * static_cast<double>(s))}, {c, -s}};
}

TEST(RealFftSpec, RecombinationTables)
{
    std::vector<float> fwd(8192 + 64, -9.0f), inv(8192 + 64, -9.0f), sine(4097);
    for (DspProcessorLevel level : SupportedDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        const RealFftBuild& b = RealFftAt(level);
        for (int order = 5; order <= 14; ++order) {
            const size_t n = size_t{1} << order, quarter = n / 4;
            const float* table = dspFftQuarterSineTable;
            int sineOrder = 10;
            if (order > 10) {
                dspFftBuildSineTable_Generic(order, sine.data());
                table = sine.data();
                sineOrder = order;
            }
            float* const f = reinterpret_cast<float*>(dspAlignUp32(fwd.data()));
            float* const i = reinterpret_cast<float*>(dspAlignUp32(inv.data()));
            EXPECT_EQ(b.buildRecombFwd(order, table, sineOrder, f), dspAlignUp32(f + 2 * quarter));
            EXPECT_EQ(b.buildRecombInv(order, table, sineOrder, i), dspAlignUp32(i + 2 * quarter));
            // Generic: bins 0 .. N/4 - 1 in pairs; SSE: bins 1 .. N/4 in blocks, lanes 2, 1, 4, 3.
            for (size_t j = 0; j < quarter; ++j) {
                const size_t bin = level == dspLevelGeneric ? j : 4 * (j / 4) + (j % 2 ? 1 : 2) + (j % 4 >= 2 ? 2 : 0);
                const size_t first = level == dspLevelGeneric ? 2 * j : 8 * (j / 4) + j % 4, second = level == dspLevelGeneric ? 2 * j + 1 : first + 4;
                const Entry e = ExpectedEntry(table, sineOrder, order, bin);
                ASSERT_EQ(BitsOf(f[first]), BitsOf(e.forward[0])) << "order " << order << " bin " << bin;
                ASSERT_EQ(BitsOf(f[second]), BitsOf(e.forward[1])) << "order " << order << " bin " << bin;
                ASSERT_EQ(BitsOf(i[first]), BitsOf(e.inverse[0])) << "order " << order << " bin " << bin;
                ASSERT_EQ(BitsOf(i[second]), BitsOf(e.inverse[1])) << "order " << order << " bin " << bin;
            }
            if (level == dspLevelGeneric) {
                // Entry 0 (never read) is (1/2, 1/2); entry N/8 holds cos(pi/4) = sin(pi/4) from the table.
                EXPECT_EQ(f[0], 0.5f);
                EXPECT_EQ(f[1], 0.5f);
                const float c = FromBits(0x3F3504F3);
                EXPECT_EQ(BitsOf(f[quarter]), BitsOf(c * 0.5f));
                EXPECT_EQ(BitsOf(f[quarter + 1]), BitsOf(static_cast<float>(0.5 - 0.5 * static_cast<double>(c))));
                EXPECT_EQ(BitsOf(i[quarter]), BitsOf(c));
                EXPECT_EQ(BitsOf(i[quarter + 1]), BitsOf(-c));
            } else {
                // Bin N/4, read and its result dropped: forward (0, 0), inverse (0, -1).
                const size_t last = 8 * (quarter / 4 - 1) + 2;
                EXPECT_EQ(f[last], 0.0f);
                EXPECT_EQ(f[last + 4], 0.0f);
                EXPECT_EQ(i[last], 0.0f);
                EXPECT_EQ(i[last + 4], -1.0f);
            }
        }
        // A created spec holds exactly these tables.
        RealFftSpecHolder spec(level, 12, 2);
        dspFftBuildSineTable_Generic(12, sine.data());
        float* const f = reinterpret_cast<float*>(dspAlignUp32(fwd.data()));
        b.buildRecombFwd(12, sine.data(), 12, f);
        EXPECT_EQ(std::memcmp(f, spec->recombForward, 4 * 2 * 1024), 0);
    }
}

// Blocks of exactly the reported sizes, at any distance from an alignment boundary, hold the spec, and
// it transforms as a created one does; free then clears the tag and leaves the caller's block alone.
TEST(RealFftSpec, ExactlySizedBlocksHoldTheSpec)
{
    for (DspProcessorLevel level : SupportedDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        const RealFftBuild& b = RealFftAt(level);
        for (int order = 0; order <= 20; ++order) {
            const Sizes sizes = RealSizes(level, order);
            const size_t n = size_t{1} << order;
            const std::vector<float> x = RandomReal(n, static_cast<uint32_t>(order));
            std::vector<float> expected(n), actual(n);
            {
                RealFftSpecHolder created(level, order, 2);
                ASSERT_EQ(b.fwd(x.data(), expected.data(), created.get(), nullptr), dspOk);
                int bufferBytes = -1;
                EXPECT_EQ(b.getBufferSize(created.get(), &bufferBytes), dspOk);
                EXPECT_EQ(bufferBytes, sizes.work) << order;
            }
            for (size_t offset : order <= 14 ? std::vector<size_t>{0, 1, 12, 31} : std::vector<size_t>{7}) {
                GuardedBuffer specBlock(static_cast<size_t>(sizes.spec), offset), initBlock(static_cast<size_t>(sizes.init), 31 - offset);
                DspRealFftSpec* spec = nullptr;
                ASSERT_EQ(b.init(&spec, order, 2, 0, specBlock.data(), sizes.init ? initBlock.data() : nullptr), dspOk);
                ASSERT_TRUE(specBlock.GuardsIntact()) << "order " << order << " offset " << offset;
                ASSERT_TRUE(initBlock.GuardsIntact()) << "order " << order << " offset " << offset;
                ASSERT_EQ(b.fwd(x.data(), actual.data(), spec, nullptr), dspOk);
                EXPECT_TRUE(SameBits(actual, expected)) << "order " << order;
                EXPECT_EQ(b.free(spec), dspOk);
                EXPECT_EQ(spec->tag, 0);
                EXPECT_EQ(b.free(spec), dspErrWrongTag);
            }
        }
    }
}

TEST(RealFftSpec, FreeAndBufferSizeChecks)
{
    for (DspProcessorLevel level : SupportedDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        const RealFftBuild& b = RealFftAt(level);
        EXPECT_EQ(b.free(nullptr), dspErrNullPointer);
        // A complex FFT spec, or any other tag, is refused and kept.
        DspRealFftSpec foreign{};
        foreign.tag = dspFftSpecTag;
        foreign.ownsBlock = 1;
        int size = -5;
        AllocatorWatch watch;
        EXPECT_EQ(b.free(&foreign), dspErrWrongTag);
        EXPECT_EQ(foreign.tag, dspFftSpecTag);
        EXPECT_EQ(b.getBufferSize(&foreign, nullptr), dspErrNullPointer);
        EXPECT_EQ(b.getBufferSize(nullptr, &size), dspErrNullPointer);
        EXPECT_EQ(b.getBufferSize(&foreign, &size), dspErrWrongTag);
        EXPECT_EQ(size, -5);
        EXPECT_EQ(watch.releases, 0);
    }
}

TEST(RealFftSpec, TheHintChangesNothing)
{
    for (DspProcessorLevel level : SupportedDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        const RealFftBuild& b = RealFftAt(level);
        const std::vector<float> x = RandomReal(512, 9);
        std::vector<float> a(512), c(512);
        RealFftSpecHolder plain(level, 9, 2, 0), hinted(level, 9, 2, 12345);
        ASSERT_EQ(b.fwd(x.data(), a.data(), plain.get(), nullptr), dspOk);
        ASSERT_EQ(b.fwd(x.data(), c.data(), hinted.get(), nullptr), dspOk);
        EXPECT_TRUE(SameBits(a, c));
        EXPECT_EQ(hinted->hint, 12345);
    }
}

}  // namespace
