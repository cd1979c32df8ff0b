// The FFT spec: its layout, the sizes of every order at every build, the set-up's checks and fields, the
// table builders, and the entries' argument checks, buffers and memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "dsp/fft/fft.h"
#include "dsp/fft/fft_tables.h"
#include "dsp/memory.h"
#include "tests/dsp/allocator_watch.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"

using namespace zeltest;

namespace {

// Byte counts that one sizing call reports for an order: spec block, set-up block and work buffer.
// The defaulted equality lets EXPECT_EQ compare whole triples, and the stream operator below
// prints a failing triple.
struct Sizes {
    int spec, init, work;
    bool operator==(const Sizes&) const = default;
};
// Prints the triple as "spec, init, work", so a mismatch in the sizes test shows all three fields
// at once.
std::ostream& operator<<(std::ostream& os, const Sizes& s) { return os << s.spec << ", " << s.init << ", " << s.work; }

// Spec, set-up and work bytes of every order 0 to 27 at every level (generic first), as the sizing rules
// give them with this record: 136 bytes (8-byte pointers), so 168 bytes for the orders without tables and
// 192 bytes of record and slack beside the tables.
const Sizes kSizes[dspLevelCount][28] = {
    {{168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {832, 0, 0}, {1408, 0, 0}, {2560, 0, 0}, {4864, 0, 0}, {9472, 0, 0}, {14592, 2112, 0}, {20736, 4160, 0}, {75552, 10400, 2080}, {150304, 18592, 2080}, {298272, 37088, 4128}, {594208, 74080, 8224}, {1186080, 139616, 8224}, {2369824, 270688, 8224}, {4731168, 558176, 32800}, {9453856, 1082464, 32800}, {18895136, 2131040, 32800}, {37773600, 4228192, 32800}, {75573056, 8424640, 32800}, {151137088, 16813248, 32800}, {302263616, 33592576, 32800}, {604516672, 67151232, 32800}, {1209022784, 134260096, 32800}},
    {{168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {832, 0, 544}, {1408, 0, 1056}, {2560, 0, 2080}, {4864, 0, 4128}, {9472, 0, 8224}, {18688, 2112, 16416}, {37120, 4160, 32800}, {73984, 8256, 65568}, {147712, 16448, 131104}, {295168, 32832, 262176}, {622848, 65600, 32800}, {1245440, 131136, 65568}, {2490624, 262208, 131104}, {4849920, 524352, 131104}, {9568512, 1048640, 131104}, {19136768, 2097216, 262176}, {37880064, 4194368, 131104}, {75759872, 8388672, 262176}, {151552256, 16777280, 131104}, {303104256, 33554496, 131104}, {606208256, 67108928, 131104}, {1212285184, 134217792, 131104}},
    {{168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {832, 0, 544}, {1408, 0, 1056}, {2560, 0, 2080}, {4864, 0, 4128}, {9472, 0, 8224}, {18688, 2112, 16416}, {37120, 4160, 32800}, {73984, 8256, 65568}, {147712, 16448, 131104}, {295168, 32832, 262176}, {590080, 65600, 524320}, {1310976, 131136, 131104}, {2490624, 262208, 131104}, {4980992, 524352, 262176}, {9961728, 1048640, 524320}, {19398912, 2097216, 524320}, {37880064, 4194368, 262176}, {75759872, 8388672, 262176}, {151519488, 16777280, 524320}, {303169792, 33554496, 262176}, {606208256, 67108928, 262176}, {1212416256, 134217792, 262176}},
    {{168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {832, 0, 544}, {1408, 0, 1056}, {2560, 0, 2080}, {4864, 0, 4128}, {9472, 0, 8224}, {18688, 2112, 16416}, {37120, 4160, 32800}, {73984, 8256, 65568}, {147712, 16448, 131104}, {295168, 32832, 262176}, {590080, 65600, 524320}, {1179904, 131136, 1048608}, {2490624, 262208, 131104}, {4980992, 524352, 262176}, {9961728, 1048640, 524320}, {19398912, 2097216, 524320}, {37880064, 4194368, 262176}, {75759872, 8388672, 262176}, {151519488, 16777280, 524320}, {303038720, 33554496, 1048608}, {606208256, 67108928, 262176}, {1212416256, 134217792, 262176}},
    {{168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {832, 0, 544}, {1408, 0, 1056}, {2560, 0, 2080}, {4864, 0, 4128}, {9472, 0, 8224}, {18688, 2112, 16416}, {37120, 4160, 32800}, {73984, 8256, 65568}, {147712, 16448, 131104}, {295168, 32832, 262176}, {590080, 65600, 524320}, {1179904, 131136, 1048608}, {2490624, 262208, 131104}, {4980992, 524352, 262176}, {9961728, 1048640, 524320}, {19398912, 2097216, 524320}, {37880064, 4194368, 131104}, {76022016, 8388672, 524320}, {151519488, 16777280, 524320}, {303038720, 33554496, 1048608}, {606208256, 67108928, 131104}, {1212416256, 134217792, 262176}},
    {{168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {168, 0, 0}, {832, 0, 544}, {1408, 0, 1056}, {2560, 0, 2080}, {4864, 0, 4128}, {9472, 0, 8224}, {18688, 2112, 16416}, {37120, 4160, 32800}, {73984, 8256, 65568}, {147712, 16448, 131104}, {295168, 32832, 262176}, {590080, 65600, 524320}, {1179904, 131136, 1048608}, {2490624, 262208, 131104}, {4980992, 524352, 262176}, {9961728, 1048640, 524320}, {19398912, 2097216, 524320}, {37880064, 4194368, 131104}, {76022016, 8388672, 524320}, {151519488, 16777280, 524320}, {303038720, 33554496, 1048608}, {606208256, 67108928, 131104}, {1212416256, 134217792, 262176}},
};

using GetSizesFn = DspStatus (*)(int, int, int, int*, int*, int*);
using InitFn = DspStatus (*)(DspFftSpec**, int, int, int, uint8_t*, uint8_t*);
// These are indexed by DspProcessorLevel, so the entries must follow the level enum: generic,
// Sse2, Sse3, Ssse3, Sse41, Avx. That is also the order of the rows of kSizes. The table lets a
// test call one level's sizing directly instead of going through whichever level the dispatcher
// picks.
const GetSizesFn kGetSizes[dspLevelCount] = {dspFftGetSizes_Generic, dspFftGetSizes_Sse2, dspFftGetSizes_Sse3,
                                             dspFftGetSizes_Ssse3,   dspFftGetSizes_Sse41, dspFftGetSizes_Avx};
// Indexed the same way as kGetSizes. These set-up entries lay a spec out in blocks that the caller
// supplies.
const InitFn kInit[dspLevelCount] = {dspFftInit_Generic, dspFftInit_Sse2, dspFftInit_Sse3, dspFftInit_Ssse3, dspFftInit_Sse41, dspFftInit_Avx};

// Asks one level for the sizes of one order. The flag defaults to 8, and the sizes test shows that
// all four flags give the same triple.
Sizes SizesAt(DspProcessorLevel level, int order, int flag = 8)
{
    // Starting from -1 means a call that fails without writing shows up as -1s in the comparison,
    // not as leftover values.
    Sizes s{-1, -1, -1};
    EXPECT_EQ(kGetSizes[level](order, flag, 0, &s.spec, &s.init, &s.work), dspOk);
    return s;
}

// Pins the record size and offsets on which every figure in kSizes rests. If the record changes,
// the whole table must be recomputed.
TEST(FftSpec, RecordLayoutWithEightBytePointers)
{
    EXPECT_EQ(sizeof(DspFftSpec), 136u);
    EXPECT_EQ(offsetof(DspFftSpec, bitReversal), 40u);
    EXPECT_EQ(offsetof(DspFftSpec, levelTables), 112u);
    // 168 is the 136-byte record plus 32 bytes, which leaves room to move the record up to a
    // 32-byte boundary from any start address.
    EXPECT_EQ(dspFftSmallSpecBytes, 168);
    EXPECT_EQ(dspFftHeaderSlackBytes, 192);
    // Both results fit the rule n + 32 bytes: order 6 gives 64 + 32, and order 11 gives 2048 + 32.
    EXPECT_EQ(dspFftQuarterTableBytes(6), 96);
    EXPECT_EQ(dspFftQuarterTableBytes(11), 2080);
}

TEST(FftSpec, SizesOfEveryOrderAtEveryBuild)
{
    // Only levels this processor supports are called. Each supported level is compared against its
    // own row of kSizes, for every flag and all orders 0 to 27.
    for (DspProcessorLevel level : SupportedDspLevels())
        for (int order = 0; order <= 27; ++order)
            for (int flag : {8, 4, 1, 2}) EXPECT_EQ(SizesAt(level, order, flag), kSizes[level][order]) << DspLevelName(level) << " order " << order;
    // Telling figures: the work buffer of order 9 is one complex vector and its slack at levels 1 to 5;
    // order 17 is a direct order at levels 3 to 5 and a large one below.
    EXPECT_EQ(kSizes[dspLevelAvx][9].work, 8 * 512 + 32);
    // 8192 + 32 bytes: the generic build treats order 17 as a large order, with a small fixed
    // buffer.
    EXPECT_EQ(kSizes[dspLevelGeneric][17].work, 8224);
    EXPECT_EQ(kSizes[dspLevelAvx][17].work, 1048608);
    // 131072 + 32 bytes at level 2, against the full 8 * 131072 + 32 bytes at level 5 on the line
    // above.
    EXPECT_EQ(kSizes[dspLevelSse3][17].work, 131072 + 32);
}

// The calls show the order of the checks. Orders -1 and 31 are refused even with null outputs, so
// the order range comes first. Order 5 with bad flag 3 and a null set-up pointer gives the
// null-pointer error, so pointers come before the flag. Order 29 gives the flag error with flag 3
// but the order error with flag 2. So orders 28 to 30 pass the first range check and are refused
// only after the flag check.
TEST(FftSpec, SizingChecksInTheirOrder)
{
    for (DspProcessorLevel level : SupportedDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        int s = -7, i = -7, w = -7;
        const GetSizesFn sizes = kGetSizes[level];
        EXPECT_EQ(sizes(-1, 8, 0, nullptr, nullptr, nullptr), dspErrFftOrder);
        EXPECT_EQ(sizes(31, 3, 0, nullptr, nullptr, nullptr), dspErrFftOrder);
        // Only the set-up output is null here; each output pointer is checked on its own.
        EXPECT_EQ(sizes(5, 3, 0, &s, nullptr, &w), dspErrNullPointer);
        EXPECT_EQ(sizes(5, 3, 0, &s, &i, &w), dspErrScaleFlag);
        EXPECT_EQ(sizes(29, 3, 0, &s, &i, &w), dspErrScaleFlag);
        EXPECT_EQ(sizes(29, 2, 0, &s, &i, &w), dspErrFftOrder);
        for (int order : {28, 30}) EXPECT_EQ(sizes(order, 8, 0, &s, &i, &w), dspErrFftOrder);
        // The -7s must survive every refused call, so a failed sizing call writes none of its
        // outputs.
        EXPECT_EQ(s, -7);
        EXPECT_EQ(i, -7);
        EXPECT_EQ(w, -7);
    }
}

// AllocatorWatch counts the allocations and releases made while it lives. A count of zero at the
// end proves that every refusal happens before any memory is requested.
TEST(FftSpec, CreateRefusesBeforeAllocating)
{
    forEachDspLevel([](DspProcessorLevel) {
        AllocatorWatch watch;
        // A value that is never dereferenced; the check below proves that a refused create leaves
        // the caller's pointer as it was.
        DspFftSpec* const sentinel = reinterpret_cast<DspFftSpec*>(uintptr_t{0x1234});
        DspFftSpec* spec = sentinel;
        EXPECT_EQ(dspFftCreate(nullptr, 5, 8, 0), dspErrNullPointer);
        for (int order : {-1, 28, 29, 30, 31}) EXPECT_EQ(dspFftCreate(&spec, order, 8, 0), dspErrFftOrder) << order;
        for (int flag : {0, 3, 16, -1}) EXPECT_EQ(dspFftCreate(&spec, 5, flag, 0), dspErrScaleFlag) << flag;
        // Same order of checks as the sizing entry: a bad flag at order 29 is reported as a flag
        // error, not an order error.
        EXPECT_EQ(dspFftCreate(&spec, 29, 3, 0), dspErrScaleFlag);
        EXPECT_EQ(dspFftCreate(&spec, 31, 3, 0), dspErrFftOrder);
        EXPECT_EQ(spec, sentinel);
        EXPECT_EQ(watch.allocations, 0);
    });
}

// The number given to AllocatorWatch appears to be how many allocations may succeed. With 0, even
// the spec block fails; with 1, only the spec block can be had.
TEST(FftSpec, CreateWithoutMemory)
{
    forEachDspLevel([](DspProcessorLevel) {
        DspFftSpec* spec = nullptr;
        for (int order : {3, 9, 11, 13}) {
            {
                // No allocation may succeed, so every order must fail at the spec block.
                AllocatorWatch watch(0);
                EXPECT_EQ(dspFftCreate(&spec, order, 8, 0), dspErrNoMemory);
            }
            // Orders above 10 need a set-up block as well: its failure releases the spec block.
            AllocatorWatch watch(1);
            // Order 11 is the first with a non-zero set-up size (2112 bytes in kSizes). Only
            // orders above 10 make the second request that the one-allocation limit refuses.
            EXPECT_EQ(dspFftCreate(&spec, order, 8, 0), order > 10 ? dspErrNoMemory : dspOk) << order;
            EXPECT_EQ(watch.allocations, 1);
            // On that failure, create gives back the spec block it got and leaves spec null, so no
            // partial spec escapes.
            if (order > 10) {
                EXPECT_EQ(watch.releases, 1);
                EXPECT_EQ(spec, nullptr);
            } else {
                EXPECT_EQ(dspFftFree(spec), dspOk);
                spec = nullptr;
            }
        }
        // A successful create keeps the spec block only; free releases it.
        AllocatorWatch watch;
        // Order 13 needs a set-up block of 10400 to 18592 bytes depending on level. Create
        // allocates it, builds the tables and releases it before returning.
        ASSERT_EQ(dspFftCreate(&spec, 13, 4, 0), dspOk);
        EXPECT_EQ(watch.allocations, 2);
        EXPECT_EQ(watch.releases, 1);
        // This flag is what makes free release the block. Specs laid out by init have it set to 0,
        // and free leaves their memory alone.
        EXPECT_EQ(spec->allocatedByCreate, 1);
        EXPECT_EQ(dspFftFree(spec), dspOk);
        EXPECT_EQ(watch.releases, 2);
    });
}

TEST(FftSpec, InitChecksAndFields)
{
    for (DspProcessorLevel level : SupportedDspLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        const InitFn init = kInit[level];
        std::vector<uint8_t> block(8192);
        DspFftSpec* spec = nullptr;
        // A null spec output is caught before the order (-1 here) is looked at.
        EXPECT_EQ(init(nullptr, -1, 8, 0, block.data(), nullptr), dspErrNullPointer);
        // With a valid output pointer, the order is checked before the spec block, which is null
        // here.
        EXPECT_EQ(init(&spec, -1, 8, 0, nullptr, nullptr), dspErrFftOrder);
        EXPECT_EQ(init(&spec, 28, 8, 0, block.data(), nullptr), dspErrFftOrder);
        EXPECT_EQ(init(&spec, 5, 8, 0, nullptr, nullptr), dspErrNullPointer);
        EXPECT_EQ(init(&spec, 5, 3, 0, block.data(), nullptr), dspErrScaleFlag);
        EXPECT_EQ(spec, nullptr);
        // The block is zero from construction. Reading the tag at its aligned start shows that
        // none of the refused calls wrote a record.
        auto* record = reinterpret_cast<DspFftSpec*>(dspAlignUp32(block.data()));
        EXPECT_EQ(record->tag, 0);
        // Order 11 needs a set-up block, so a null one is refused even though the spec block is
        // large enough for the call to go ahead.
        EXPECT_EQ(init(&spec, 11, 8, 0, block.data(), nullptr), dspErrNullPointer);
        EXPECT_EQ(spec, nullptr);

        // Order 0, flag 8: a record without tables at the block's first 32-byte boundary.
        std::memset(block.data(), 0xA5, block.size());
        // The block is filled with 0xA5 and offset by 3 bytes. Each field checked below then
        // proves that init wrote it, and that the record starts at the next 32-byte boundary.
        ASSERT_EQ(init(&spec, 0, 8, 12345, block.data() + 3, nullptr), dspOk);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(spec), dspAlignUp32(block.data() + 3));
        // Tag 4 marks a live spec. Free sets it to 0, and the transforms refuse tags other than 4
        // (see the checks on foreign specs).
        EXPECT_EQ(spec->tag, 4);
        EXPECT_EQ(spec->order, 0);
        EXPECT_EQ(spec->hint, 12345);
        EXPECT_EQ(spec->scaleInverse, 0);
        EXPECT_EQ(spec->scaleForward, 0);
        // Compared bit for bit, so that -0.0 would also fail; flag 8 leaves the scale at exactly
        // +0.
        EXPECT_EQ(BitsOf(spec->scale), 0u);
        EXPECT_EQ(spec->workBytes, 0);
        EXPECT_EQ(spec->allocatedByCreate, 0);
        EXPECT_EQ(spec->bitReversal, nullptr);
        EXPECT_EQ(spec->twiddles, nullptr);
        EXPECT_EQ(spec->levelTables[2], nullptr);

        struct FlagCase {
            int order, flag, scaleInverse, scaleForward;
            float scale;
        };
        // Flag 4 sets both direction flags with one shared scale; at order 2 (n = 4) that scale is
        // 0.5, which is 1 / sqrt(4). Flag 1 sets only the inverse flag and flag 2 only the forward
        // flag, each with 1/n (1/64 at order 6). Flag 8 sets neither and leaves the scale at 0.
        const FlagCase cases[] = {{1, 4, 1, 1, FromBits(0x3F3504F3)}, {2, 4, 1, 1, 0.5f},   {7, 4, 1, 1, FromBits(0x3DB504F3)},
                                  {6, 1, 1, 0, 1.0f / 64},            {6, 2, 0, 1, 1.0f / 64}, {9, 8, 0, 0, 0.0f}};
        for (const FlagCase& c : cases) {
            // The same block is reused for every case, so each init must rewrite every scale
            // field, not only the ones its flag sets.
            ASSERT_EQ(init(&spec, c.order, c.flag, 0, block.data(), nullptr), dspOk);
            EXPECT_EQ(spec->scaleInverse, c.scaleInverse) << c.order << " " << c.flag;
            EXPECT_EQ(spec->scaleForward, c.scaleForward) << c.order << " " << c.flag;
            EXPECT_EQ(BitsOf(spec->scale), BitsOf(c.scale)) << c.order << " " << c.flag;
        }
        // Order 9: the bit-reversal table right behind the record, the twiddles on a 32-byte boundary.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(spec->bitReversal), reinterpret_cast<uint8_t*>(spec) + 136);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(spec->twiddles) % 32, 0u);
        // 4096 = 8 * 512, one complex vector of order 9. The reported buffer size (4128 in kSizes)
        // adds 32 bytes of alignment slack to it.
        EXPECT_EQ(spec->workBytes, level == dspLevelGeneric ? 0 : 4096);
    }
}

// A spec block and set-up block of exactly the reported sizes, at any distance from an alignment
// boundary, hold the spec; the spec transforms as a created one does.
TEST(FftSpec, ExactlySizedBlocksHoldTheSpec)
{
    // For each order, a spec laid out by init in blocks of the exact reported sizes must give the
    // same output bits as a spec made by create.
    forEachDspLevel([](DspProcessorLevel level) {
        for (int order = 0; order <= 20; ++order) {
            const Sizes sizes = SizesAt(level, order);
            const size_t n = size_t{1} << order;
            std::mt19937 rng(static_cast<uint32_t>(order));
            const std::vector<float> x = RandomFloats(2 * n, rng, false);
            DspFftSpec* created = nullptr;
            // Flag 2 is used here while SizesAt uses flag 8. This relies on sizes being the same
            // for every flag, which the sizes test checks.
            ASSERT_EQ(dspFftCreate(&created, order, 2, 0), dspOk);
            std::vector<float> expected(2 * n), actual(2 * n);
            ASSERT_EQ(dspFftForward(reinterpret_cast<const DspComplex32*>(x.data()), reinterpret_cast<DspComplex32*>(expected.data()), created, nullptr), dspOk);
            int bufferBytes = 0;
            EXPECT_EQ(dspFftGetBufferSize(created, &bufferBytes), dspOk);
            // dspFftGetBufferSize must report exactly the work size that the sizing entry reported
            // for the same order.
            EXPECT_EQ(bufferBytes, sizes.work) << order;
            dspFftFree(created);

            // Several start misalignments for the smaller orders; above order 14 one offset keeps
            // the run time and memory down.
            for (size_t offset : order <= 14 ? std::vector<size_t>{0, 1, 12, 31} : std::vector<size_t>{7}) {
                // The set-up block gets offset 31 - offset, so the two blocks never share a
                // misalignment. GuardedBuffer surrounds each block with guard bytes that detect
                // any write outside it.
                GuardedBuffer specBlock(static_cast<size_t>(sizes.spec), offset), initBlock(static_cast<size_t>(sizes.init), 31 - offset);
                DspFftSpec* spec = nullptr;
                ASSERT_EQ(kInit[level](&spec, order, 2, 0, specBlock.data(), sizes.init ? initBlock.data() : nullptr), dspOk);
                // Intact guards mean init stayed inside the reported sizes, even after spending up
                // to 31 bytes on alignment.
                ASSERT_TRUE(specBlock.GuardsIntact()) << "order " << order << " offset " << offset;
                ASSERT_TRUE(initBlock.GuardsIntact()) << "order " << order << " offset " << offset;
                ASSERT_EQ(dspFftForward(reinterpret_cast<const DspComplex32*>(x.data()), reinterpret_cast<DspComplex32*>(actual.data()), spec, nullptr), dspOk);
                // Exact bit equality, not a tolerance: init and create must build identical
                // tables.
                EXPECT_TRUE(SameBits(actual, expected)) << "order " << order;
                // Laid out by the caller: free clears the tag and leaves the block alone.
                EXPECT_EQ(dspFftFree(spec), dspOk);
                // Reading the tag after free is valid only because the memory belongs to
                // specBlock, which is still alive.
                EXPECT_EQ(spec->tag, 0);
                EXPECT_EQ(dspFftFree(spec), dspErrWrongTag);
            }
        }
    });
}

TEST(FftSpec, FreeAndBufferSizeChecks)
{
    forEachDspLevel([](DspProcessorLevel level) {
        EXPECT_EQ(dspFftFree(nullptr), dspErrNullPointer);
        // Value-initialised, so every field is zero apart from the tag. Tag 6 is not the live tag
        // 4, so free must refuse the record and leave the tag as it is.
        DspFftSpec foreign{};
        foreign.tag = 6;
        int size = -5;
        EXPECT_EQ(dspFftFree(&foreign), dspErrWrongTag);
        EXPECT_EQ(foreign.tag, 6);
        EXPECT_EQ(dspFftGetBufferSize(&foreign, nullptr), dspErrNullPointer);
        EXPECT_EQ(dspFftGetBufferSize(nullptr, &size), dspErrNullPointer);
        EXPECT_EQ(dspFftGetBufferSize(&foreign, &size), dspErrWrongTag);
        // The size output keeps -5 after every refused call.
        EXPECT_EQ(size, -5);
        // These orders span the boundaries visible in kSizes: no work buffer up to order 5,
        // buffers from order 6, and set-up blocks from order 11.
        for (int order : {0, 5, 6, 9, 10, 11, 12, 13}) {
            DspFftSpec* spec = nullptr;
            ASSERT_EQ(dspFftCreate(&spec, order, 8, 0), dspOk);
            ASSERT_EQ(dspFftGetBufferSize(spec, &size), dspOk);
            EXPECT_EQ(size, kSizes[level][order].work) << order;
            dspFftFree(spec);
        }
    });
}

TEST(FftSpec, TransformChecksWriteNothing)
{
    forEachDspLevel([](DspProcessorLevel) {
        DspFftSpec* spec = nullptr;
        ASSERT_EQ(dspFftCreate(&spec, 7, 8, 0), dspOk);
        std::vector<DspComplex32> src(128, {1, 2}), dst(128, {3, 4});
        DspFftSpec foreign{};
        // A null spec is reported as a null pointer, not as a wrong tag.
        EXPECT_EQ(dspFftForward(nullptr, nullptr, nullptr, nullptr), dspErrNullPointer);
        EXPECT_EQ(dspFftInverse(src.data(), dst.data(), &foreign, nullptr), dspErrWrongTag);
        EXPECT_EQ(dspFftForward(nullptr, dst.data(), spec, nullptr), dspErrNullPointer);
        EXPECT_EQ(dspFftInverse(src.data(), nullptr, spec, nullptr), dspErrNullPointer);
        EXPECT_EQ(dspFftForwardInPlace(nullptr, spec, nullptr), dspErrNullPointer);
        EXPECT_EQ(dspFftInverseInPlace(dst.data(), &foreign, nullptr), dspErrWrongTag);
        // Every refused call must leave dst untouched, including the in-place one.
        for (const DspComplex32& v : dst) ASSERT_TRUE(v.re == 3 && v.im == 4);
        // After free the spec is refused.
        DspFftSpec copy = *spec;
        dspFftFree(spec);
        EXPECT_EQ(copy.tag, 4);
        // Setting the copy's tag to 0 reproduces the record as free leaves it. A transform given
        // such a record must refuse it.
        copy.tag = 0;
        EXPECT_EQ(dspFftForward(src.data(), dst.data(), &copy, nullptr), dspErrWrongTag);
    });
}

TEST(FftSpec, WorkBuffer)
{
    forEachDspLevel([](DspProcessorLevel level) {
        std::vector<DspComplex32> src(1024, {1, -1}), dst(1024);
        // No buffer needed (codelet orders; the generic direct tier): a given one stays untouched.
        for (int order : {5, 9}) {
            DspFftSpec* spec = nullptr;
            ASSERT_EQ(dspFftCreate(&spec, order, 8, 0), dspOk);
            // kSizes gives order 5 no work buffer at any level, and order 9 none at the generic
            // level only.
            if (order == 5 || level == dspLevelGeneric) {
                // Offset 3 leaves the buffer misaligned. RegionUntouched then proves that a
                // transform needing no buffer never writes to the one it is given.
                GuardedBuffer buffer(4096, 3);
                AllocatorWatch watch;
                EXPECT_EQ(dspFftForward(src.data(), dst.data(), spec, buffer.data()), dspOk);
                EXPECT_EQ(dspFftInverse(src.data(), dst.data(), spec, nullptr), dspOk);
                EXPECT_TRUE(buffer.RegionUntouched());
                EXPECT_EQ(watch.allocations, 0);
            }
            dspFftFree(spec);
        }
        // A null buffer: one allocation for the call, released before it returns; without memory -9
        // and dst untouched.
        for (int order : {9, 13, 17}) {
            DspFftSpec* spec = nullptr;
            ASSERT_EQ(dspFftCreate(&spec, order, 8, 0), dspOk);
            const size_t n = size_t{1} << order;
            std::vector<DspComplex32> x(n, {0.5f, 0.25f}), y(n, {7, 7});
            {
                AllocatorWatch watch;
                EXPECT_EQ(dspFftForward(x.data(), y.data(), spec, nullptr), dspOk);
                // With a null buffer, a transform allocates only when the spec records work bytes,
                // and exactly once.
                EXPECT_EQ(watch.allocations, spec->workBytes > 0 ? 1 : 0);
                EXPECT_EQ(watch.releases, watch.allocations);
            }
            // This branch is skipped when no buffer is needed, because then a zero-allocation
            // limit could not make the call fail.
            if (spec->workBytes > 0) {
                std::fill(y.begin(), y.end(), DspComplex32{7, 7});
                AllocatorWatch watch(0);
                EXPECT_EQ(dspFftInverse(x.data(), y.data(), spec, nullptr), dspErrNoMemory);
                EXPECT_EQ(dspFftInverseInPlace(y.data(), spec, nullptr), dspErrNoMemory);
                // The failing calls leave y holding its (7, 7) fill in full, even in place, so the
                // allocation must come before any write.
                for (const DspComplex32& v : y) ASSERT_TRUE(v.re == 7 && v.im == 7);
            }
            dspFftFree(spec);
        }
    });
}

// sin(2 pi k / 1024) as the double-precision sine rounded to float.
float StaticSine(int k) { return static_cast<float>(std::sin(6.283185307179586 / 1024 * k)); }

TEST(FftTables, QuarterWaveSineTables)
{
    // The static table must equal sin(2 pi k / 1024) computed in double and rounded to float, bit
    // for bit, at each k from 0 to 256.
    for (int k = 0; k <= 256; ++k) ASSERT_EQ(BitsOf(dspFftQuarterSineTable[k]), BitsOf(StaticSine(k))) << k;
    EXPECT_EQ(dspFftQuarterSineTable[256], 1.0f);
    // This pins an entry the loop already checked, as a fixed bit pattern, so a change in the
    // reference sine shows up here as well.
    EXPECT_EQ(BitsOf(dspFftQuarterSineTable[128]), 0x3F3504F3u);

    std::vector<float> table(1100, -9.0f);
    // At order 10 the builder copies the static table's 257 values. It returns the first 32-byte
    // boundary after them, which is where the next table starts.
    EXPECT_EQ(dspFftBuildSineTable_Generic(10, table.data()), dspAlignUp32(table.data() + 257));
    EXPECT_TRUE(SameBits(std::vector<float>(table.begin(), table.begin() + 257), std::vector<float>(dspFftQuarterSineTable, dspFftQuarterSineTable + 257)));
    dspFftBuildSineTable_Generic(6, table.data());
    // Order 6 has n = 64, so its entry k is the static table's entry 1024/64 * k = 16k.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(BitsOf(table[k]), BitsOf(dspFftQuarterSineTable[16 * k]));
    EXPECT_EQ(table[16], 1.0f);
    // Above order 10: sines up to n/8, cosines of the complement above.
    dspFftBuildSineTable_Generic(11, table.data());
    const double c = 6.283185307179586 / 2048;
    // Above order 10 the values are computed in double: the sine up to k = n/8 = 256, the cosine
    // of the complement above it. This keeps every argument at or below a quarter of the range up
    // to pi/2.
    for (int k = 0; k <= 512; ++k) {
        const float expected = static_cast<float>(k <= 256 ? std::sin(c * k) : std::cos(c * (512 - k)));
        ASSERT_EQ(BitsOf(table[k]), BitsOf(expected)) << k;
    }
    // Entry 256 lies on the boundary between the two halves; it is checked again to confirm it
    // comes from the sine side.
    EXPECT_EQ(BitsOf(table[256]), BitsOf(static_cast<float>(std::sin(c * 256))));
    EXPECT_EQ(table[512], 1.0f);
}

TEST(FftTables, BitReversalTables)
{
    std::vector<int32_t> table(8192, -1);
    // The expected generic table of order 5, nine entries. The level 1 to 5 swap builders must
    // produce the same table.
    const std::vector<int32_t> swap5 = {4, 16, 12, 24, 0, 28, 20, 8, 0};
    // The return value is the first 32-byte boundary after the nine entries.
    EXPECT_EQ(dspFftBuildBitRevTable_Generic(5, table.data()), dspAlignUp32(table.data() + 9));
    EXPECT_EQ(std::vector<int32_t>(table.begin(), table.begin() + 9), swap5);
    dspFftBuildBitRevTable_Generic(3, table.data());
    // The table is reused from the previous build, so only the entries each order writes are
    // compared.
    EXPECT_EQ(std::vector<int32_t>(table.begin(), table.begin() + 3), (std::vector<int32_t>{0, 4, 0}));
    dspFftBuildBitRevTable_Generic(2, table.data());
    EXPECT_EQ(std::vector<int32_t>(table.begin(), table.begin() + 2), (std::vector<int32_t>{0, 0}));
    // -1 is a marker: order 1 must write nothing and return the table's start unchanged.
    table[0] = -1;
    EXPECT_EQ(dspFftBuildBitRevTable_Generic(1, table.data()), reinterpret_cast<uint8_t*>(table.data()));
    EXPECT_EQ(table[0], -1);

    for (DspProcessorLevel level : SupportedDspLevels()) {
        if (level == dspLevelGeneric) continue;
        SCOPED_TRACE(DspLevelName(level));
        using Build = uint8_t* (*)(int, int32_t*);
        // Indexed by level. Slot 0 stays null because the generic build has its own builder, and
        // the loop skips the generic level.
        const Build dense[] = {nullptr, dspFftBuildBitRevTable_Sse2, dspFftBuildBitRevTable_Sse3, dspFftBuildBitRevTable_Ssse3,
                               dspFftBuildBitRevTable_Sse41, dspFftBuildBitRevTable_Avx};
        const Build swap[] = {nullptr, dspFftBuildSwapBitRevTable_Sse2, dspFftBuildSwapBitRevTable_Sse3, dspFftBuildSwapBitRevTable_Ssse3,
                              dspFftBuildSwapBitRevTable_Sse41, dspFftBuildSwapBitRevTable_Avx};
        using TwoLevel = uint8_t* (*)(int, int, int32_t*);
        const TwoLevel twoLevel[] = {nullptr, dspFftBuildTwoLevelBitRevTable_Sse2, dspFftBuildTwoLevelBitRevTable_Sse3,
                                     dspFftBuildTwoLevelBitRevTable_Ssse3, dspFftBuildTwoLevelBitRevTable_Sse41,
                                     dspFftBuildTwoLevelBitRevTable_Avx};
        // The dense builder of order 5 writes nine entries, like the generic one, and returns the
        // same boundary.
        EXPECT_EQ(dense[level](5, table.data()), dspAlignUp32(table.data() + 9));
        EXPECT_EQ(std::vector<int32_t>(table.begin(), table.begin() + 9), (std::vector<int32_t>{0, 8, 4, 12, 2, 10, 6, 14, 0}));
        swap[level](5, table.data());
        // The swap builder at every level must match the generic table of order 5 exactly.
        EXPECT_EQ(std::vector<int32_t>(table.begin(), table.begin() + 9), swap5);
        // Two levels for order 14: four tile offsets (2 bits reversed, times 64), then the swap pairs of
        // order 12 directly behind them.
        std::vector<int32_t> pairs12(1025);
        swap[level](12, pairs12.data());
        // Order 14 with tiles of order 12 (14 - 2): four offsets and then 1025 swap entries, with
        // the return value at the boundary after all 1029 entries.
        EXPECT_EQ(twoLevel[level](14, 6, table.data()), dspAlignUp32(table.data() + 4 + 1025));
        EXPECT_EQ(std::vector<int32_t>(table.begin(), table.begin() + 4), (std::vector<int32_t>{0, 128, 64, 192}));
        // The part after the four offsets must equal what the swap builder writes for order 12 on
        // its own.
        EXPECT_EQ(std::vector<int32_t>(table.begin() + 4, table.begin() + 4 + 1025), pairs12);
    }
}

// Every value a table builder writes is a sine-table entry or its negative.
::testing::AssertionResult AllFromSineTable(const float* values, size_t count, const float* sine, int sineOrder)
{
    std::set<uint32_t> allowed;
    // The allowed set holds the absolute bits of entries 0 to n/4 of the sine table. Comparing
    // absolute values accepts either sign.
    for (int k = 0; k <= (1 << sineOrder) / 4; ++k) allowed.insert(BitsOf(std::fabs(sine[k])));
    // An exact bit match proves that the builder copies table entries rather than computing new
    // values.
    for (size_t i = 0; i < count; ++i)
        if (!allowed.count(BitsOf(std::fabs(values[i])))) return ::testing::AssertionFailure() << "value " << i << " = " << values[i];
    return ::testing::AssertionSuccess();
}

TEST(FftTables, TwiddleTables)
{
    // 16384 floats is enough for the largest order built here, 13 (2n = 16384). Static storage
    // keeps these 64 KiB off the stack, and alignas(32) makes its start a boundary.
    alignas(32) static float table[1 << 14];
    const float* sine = dspFftQuarterSineTable;
    // Generic: for k = 0 .. n/4 the pairs of angles k, 2k, 3k; entry n/4 is (0, -1, -1, 0, 0, 1).
    EXPECT_EQ(dspFftBuildTwiddles_Generic(8, sine, 10, table), dspAlignUp32(table + 6 * 65));
    // The group for k = 64 = n/4 at order 8 holds the twiddles of angles for t = 1, 2, 3, namely a
    // quarter, half and three quarters of a turn. It is compared by absolute value, since a zero
    // may carry either sign.
    const float last[6] = {0, -1, -1, 0, 0, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(std::fabs(table[6 * 64 + i]), std::fabs(last[i])) << i;
    EXPECT_TRUE(AllFromSineTable(table, 6 * 65, sine, 10));
    // Pair t of group k must be (cos, -sin) of 2 pi t k / 256 within 1e-7.
    for (int k = 0; k <= 64; ++k)
        for (int t = 1; t <= 3; ++t) {
            EXPECT_NEAR(table[6 * k + 2 * t - 2], std::cos(2 * M_PI * t * k / 256), 1e-7);
            EXPECT_NEAR(table[6 * k + 2 * t - 1], -std::sin(2 * M_PI * t * k / 256), 1e-7);
        }

    for (DspProcessorLevel level : SupportedDspLevels()) {
        if (level == dspLevelGeneric) continue;
        SCOPED_TRACE(DspLevelName(level));
        using Build = uint8_t* (*)(int, const float*, int, float*);
        const Build build[] = {nullptr, dspFftBuildTwiddles_Sse2, dspFftBuildTwiddles_Sse3, dspFftBuildTwiddles_Ssse3,
                               dspFftBuildTwiddles_Sse41, dspFftBuildTwiddles_Avx};
        // At order 3 the SIMD builders write nothing and return the table's start.
        EXPECT_EQ(build[level](3, sine, 10, table), reinterpret_cast<uint8_t*>(table));
        // Order 4: one group of the 16-circle; order 5: that group and a radix-2 section of four groups,
        // or at level 1 two groups of the 32-circle.
        auto expectGroup = [&](const float* g, int h, int k0) {
            // Each four-lane group stores, for t = 1 to 3, four cosines and then four negated
            // sines. That is 8 floats per t, 24 per group, covering the angles 2 pi t (k0 + lane)
            // / h.
            for (int t = 1; t <= 3; ++t)
                for (int lane = 0; lane < 4; ++lane) {
                    const double a = 2 * M_PI * t * (k0 + lane) / h;
                    EXPECT_NEAR(g[8 * (t - 1) + lane], std::cos(a), 1e-7);
                    EXPECT_NEAR(g[8 * (t - 1) + 4 + lane], -std::sin(a), 1e-7);
                }
        };
        // Order 4 fills one group of 24 floats, and the return value is rounded up to the boundary
        // at 32 floats.
        EXPECT_EQ(build[level](4, sine, 10, table), dspAlignUp32(table + 32));
        expectGroup(table, 16, 0);
        build[level](5, sine, 10, table);
        // At level 1 order 5 has two groups of the 32-circle, at k0 = 0 and k0 = 4, with the
        // second starting 24 floats in.
        if (level == dspLevelSse2) {
            expectGroup(table, 32, 0);
            expectGroup(table + 24, 32, 4);
        } else {
            expectGroup(table, 16, 0);
            // At levels 2 to 5 the 16-circle group is followed by sixteen radix-2 twiddles of the
            // 32-circle, in blocks of four cosines and four negated sines.
            for (int k = 0; k < 16; ++k) {
                EXPECT_NEAR(table[24 + 8 * (k / 4) + k % 4], std::cos(2 * M_PI * k / 32), 1e-7);
                EXPECT_NEAR(table[24 + 8 * (k / 4) + 4 + k % 4], -std::sin(2 * M_PI * k / 32), 1e-7);
            }
        }
        // Above order 10 the static table is too coarse, so each order builds its own sine table
        // and passes max(order, 10) as its order.
        for (int order = 6; order <= 13; ++order) {
            const size_t n = size_t{1} << order;
            std::vector<float> own(n / 4 + 1);
            dspFftBuildSineTable_Generic(order, own.data());
            // For every order the return value is the boundary after 2n floats.
            EXPECT_EQ(build[level](order, order > 10 ? own.data() : sine, std::max(order, 10), table), dspAlignUp32(table + 2 * n));
            // The number of floats actually written, which is fewer than 2n: 16 fewer at level 1
            // for odd orders, 8 fewer otherwise. Only these are checked against the sine table.
            const size_t written = (level == dspLevelSse2 && order % 2) ? 2 * n - 16 : 2 * n - 8;
            // From order 11 on, only the return value is checked: the own table is not passed to
            // AllFromSineTable.
            if (order <= 10) {
                EXPECT_TRUE(AllFromSineTable(table, written, sine, 10)) << order;
            }
        }
    }
}

// The large tier's tables at the telling orders.
TEST(FftTables, LargeTierTables)
{
    forEachDspLevel([](DspProcessorLevel level) {
        if (level == dspLevelGeneric) {
            // Order 13: leaves of order 7, 64 columns, a matrix of 8192 values; four columns of work.
            DspFftSpec* spec = nullptr;
            ASSERT_EQ(dspFftCreate(&spec, 13, 8, 0), dspOk);
            EXPECT_EQ(spec->workBytes, 2048);
            // Byte offsets between the generic order-13 tables. A change to any table's size
            // before the matrix moves these figures.
            EXPECT_EQ(reinterpret_cast<uint8_t*>(spec->columnTwiddles[0]) - reinterpret_cast<uint8_t*>(spec->twiddles), 800);
            EXPECT_EQ(reinterpret_cast<uint8_t*>(spec->levelTables[0]) - reinterpret_cast<uint8_t*>(spec->columnTwiddles[0]), 416);
            // The matrix holds groups of four consecutive column indices j0. Each group is 64
            // columns by four lanes of (cos, -sin) pairs, 32 * 256 = 8192 complex values in all.
            const float* m = spec->levelTables[0];
            for (int j0 : {0, 4, 124})
                for (int j : {0, 1, 5, 63})
                    for (int i = 0; i < 4; ++i) {
                        int rev = 0;
                        // Reverses j over 6 bits, since 64 columns are 2^6. For example, j = 1
                        // becomes 32.
                        for (int b = 0; b < 6; ++b) rev |= ((j >> b) & 1) << (5 - b);
                        const double a = 2 * M_PI * (j0 + i) * rev / 8192;
                        // Complex index (j0 / 4) * 256 + 4j + i. The factor 2 turns it into a
                        // float index. For j0 = 4, j = 5, i = 2 this is 256 + 22 = 278.
                        const float* v = m + 2 * ((j0 / 4) * 64 * 4 + 4 * j + i);
                        EXPECT_NEAR(v[0], std::cos(a), 1e-7);
                        EXPECT_NEAR(v[1], -std::sin(a), 1e-7);
                    }
            dspFftFree(spec);
            // Orders 11 and 12 run without a buffer.
            for (int order : {11, 12}) {
                ASSERT_EQ(dspFftCreate(&spec, order, 8, 0), dspOk);
                // At the generic level, orders 11 and 12 record no work bytes but do have the
                // quarter twiddles that order 13 lacks.
                EXPECT_EQ(spec->workBytes, 0);
                EXPECT_NE(spec->quarterTwiddles, nullptr);
                dspFftFree(spec);
            }
        }
        if (level == dspLevelSse3) {
            DspFftSpec* spec = nullptr;
            ASSERT_EQ(dspFftCreate(&spec, 17, 8, 0), dspOk);
            // Level 2 runs order 17 as a large order with 131072 work bytes, far fewer than the 8
            // * 131072 of levels 3 to 5.
            EXPECT_EQ(spec->workBytes, 131072);
            dspFftFree(spec);
        }
    });
}

// Order 18 at level 5 built from a sine table of order 19 (as the real FFT does) holds the same values
// as from the table of its own order.
TEST(FftTables, LargeTablesFromAFinerSineTable)
{
    // The level 5 builder is called directly, so it may run only where the processor supports
    // level 5.
    if (HighestDspLevel() < dspLevelAvx) GTEST_SKIP() << "no level 5 on this processor";
    const Sizes sizes = SizesAt(dspLevelAvx, 18);
    // One block per sine order: index 0 is built from the order-18 table, index 1 from the
    // order-19 table.
    std::vector<uint8_t> blocks[2];
    for (int i = 0; i < 2; ++i) {
        const int sineOrder = 18 + i;
        std::vector<float> sine((size_t{1} << sineOrder) / 4 + 1);
        dspFftBuildSineTable_Generic(sineOrder, sine.data());
        // Zero-filled, with 32 extra bytes so the record can be aligned. Any byte the builder
        // leaves alone is then the same in both blocks.
        blocks[i].assign(static_cast<size_t>(sizes.spec) + 32, 0);
        auto* spec = reinterpret_cast<DspFftSpec*>(dspAlignUp32(blocks[i].data()));
        // The builder is called without init, so the test places the bit-reversal table itself,
        // directly behind the header, as init would.
        spec->bitReversal = reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(spec) + dspFftHeaderBytes);
        // The tables start at the first 32-byte boundary after the order-18 quarter table, which
        // takes 2^18 + 32 bytes by the n + 32 rule.
        uint8_t* tables = dspAlignUp32(reinterpret_cast<uint8_t*>(spec->bitReversal) + dspFftQuarterTableBytes(18));
        const uint8_t* end = dspFftBuildTables_Avx(spec, 18, sine.data(), sineOrder, tables, nullptr);
        EXPECT_LE(end, blocks[i].data() + blocks[i].size());
        // The recorded work bytes are the reported work size minus its 32 bytes of slack.
        EXPECT_EQ(spec->workBytes, sizes.work - 32);
        const size_t start = reinterpret_cast<uint8_t*>(spec->bitReversal) - blocks[i].data();
        // Erasing everything before the bit-reversal table removes the record and its pointers,
        // which differ between blocks. It also removes alignment padding that may differ, so the
        // two blocks can be compared byte for byte from the same relative start.
        blocks[i].erase(blocks[i].begin(), blocks[i].begin() + static_cast<ptrdiff_t>(start));
    }
    // Equal bytes mean the finer sine table yields the very same level 5 tables as the table of
    // order 18's own size.
    EXPECT_TRUE(blocks[0] == blocks[1]);
}

}  // namespace
