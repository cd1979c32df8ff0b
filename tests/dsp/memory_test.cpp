// Aligned memory, the clear and copy entries, and the block kernels at every level.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "dsp/memory.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/fake_cpuid.h"

using namespace zeltest;

namespace {

// Watches the library's heap traffic.
struct HeapLog {
    // These statics are shared by every test in the fixture, and SetUp clears them. Every size
    // asked for is recorded, including refused requests.
    static inline std::vector<size_t> requests;
    // Only the pointers that malloc actually gave are recorded, so a refused request adds nothing
    // here.
    static inline std::vector<void*> returned;
    static inline std::vector<void*> released;
    static inline bool refuse = false;

    static void* Allocate(size_t bytes)
    {
        requests.push_back(bytes);
        // While refuse is set, every allocation fails without touching malloc.
        void* p = refuse ? nullptr : std::malloc(bytes);
        if (p) returned.push_back(p);
        return p;
    }
    static void Release(void* p)
    {
        released.push_back(p);
        std::free(p);
    }
};

class DspMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeapLog::requests.clear();
        HeapLog::returned.clear();
        HeapLog::released.clear();
        HeapLog::refuse = false;
        // Only allocation and release go through HeapLog; calloc and realloc are the plain library
        // functions. The previous table is kept so TearDown can restore it.
        saved_ = dspSetAllocatorTableForTesting({HeapLog::Allocate, std::calloc, std::realloc, HeapLog::Release});
    }
    void TearDown() override { dspSetAllocatorTableForTesting(saved_); }

    DspAllocatorTable saved_{};
};

TEST_F(DspMemory, AlignedBlockKeepsTheRawPointerBeforeIt)
{
    for (int len : {1, 3, 31, 32, 33, 1000}) {
        uint8_t* p = static_cast<uint8_t*>(dspAlignedMalloc(len));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
        // The 40 extra bytes cover the 8-byte saved pointer plus up to 32 bytes of alignment
        // slack. For example, a raw pointer at 16 mod 32 puts p at raw + 16, a gap of 16.
        ASSERT_EQ(HeapLog::requests.back(), static_cast<size_t>(len) + 40);
        void* raw;
        // The saved raw pointer is read with memcpy rather than through a cast pointer.
        std::memcpy(&raw, p - 8, sizeof raw);
        EXPECT_EQ(raw, HeapLog::returned.back());
        const ptrdiff_t gap = p - static_cast<uint8_t*>(raw);
        EXPECT_GE(gap, 8);
        // Together with gap >= 8, this shows that the usable block lies entirely within the bytes
        // requested.
        EXPECT_LE(gap + len, len + 40);
        std::memset(p, 0xCD, static_cast<size_t>(len));  // the whole block is usable
        dspAlignedFree(p);
        ASSERT_FALSE(HeapLog::released.empty());
        EXPECT_EQ(HeapLog::released.back(), raw);
    }
}

TEST_F(DspMemory, RefusedLengthsNeverReachTheHeap)
{
    forEachDspLevel([&](DspProcessorLevel) {
        EXPECT_EQ(dspAlignedMalloc(0), nullptr);
        EXPECT_EQ(dspAlignedMalloc(-5), nullptr);
        EXPECT_EQ(dspAllocF32(0), nullptr);
        EXPECT_EQ(dspAllocC32(-1), nullptr);
        EXPECT_EQ(dspAllocBytes(0), nullptr);
        // Byte sizes that would not fit in 32 bits.
        EXPECT_EQ(dspAllocF32(dspMaxLengthF32 + 1), nullptr);
        EXPECT_EQ(dspAllocF32(INT_MAX), nullptr);
        EXPECT_EQ(dspAllocC32(dspMaxLengthC32 + 1), nullptr);
        dspFree(nullptr);
        dspAlignedFree(nullptr);
    });
    // The checks run after every level, so none of the refused lengths or null frees reached the
    // allocator or the release function.
    EXPECT_TRUE(HeapLog::requests.empty());
    EXPECT_TRUE(HeapLog::released.empty());
}

TEST_F(DspMemory, ShortMemoryGivesNull)
{
    HeapLog::refuse = true;
    forEachDspLevel([&](DspProcessorLevel) {
        EXPECT_EQ(dspAllocF32(16), nullptr);
        EXPECT_EQ(dspAllocC32(16), nullptr);
        // INT_MAX bytes passes the length checks, so the request reaches the allocator, which
        // refuses it.
        EXPECT_EQ(dspAllocBytes(INT_MAX), nullptr);
    });
    // The largest byte length asks for its full size, without wrapping.
    EXPECT_EQ(HeapLog::requests.back(), size_t{INT_MAX} + 40);
}

TEST_F(DspMemory, AllocationSizes)
{
    forEachDspLevel([&](DspProcessorLevel) {
        float* f = dspAllocF32(10);
        DspComplex32* c = dspAllocC32(10);
        uint8_t* b = dspAllocBytes(10);
        ASSERT_TRUE(f && c && b);
        ASSERT_EQ(HeapLog::requests.size(), 3u);
        // The expected requests are 10 floats of 4 bytes, 10 complex values of 8 bytes and 10
        // bytes, each plus the 40-byte overhead.
        EXPECT_EQ(HeapLog::requests[0], 40u + 40);
        EXPECT_EQ(HeapLog::requests[1], 80u + 40);
        EXPECT_EQ(HeapLog::requests[2], 10u + 40);
        for (void* p : {static_cast<void*>(f), static_cast<void*>(c), static_cast<void*>(b)})
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
        dspFree(f);
        dspFree(c);
        dspFree(b);
        // Freeing in allocation order means the released list must match the returned list
        // exactly.
        EXPECT_EQ(HeapLog::released, HeapLog::returned);
        // The logs are cleared for each level, because the size check above expects exactly three
        // requests per level.
        HeapLog::requests.clear();
        HeapLog::returned.clear();
        HeapLog::released.clear();
    });
}

TEST_F(DspMemory, ABlockFromOneLevelIsFreedAtAnother)
{
    for (DspProcessorLevel from : SupportedDspLevels()) {
        for (DspProcessorLevel to : SupportedDspLevels()) {
            void* block;
            {
                ScopedDspLevel level(from);
                block = dspAllocBytes(100);
            }
            ASSERT_NE(block, nullptr);
            ScopedDspLevel level(to);
            // The parity of from + to alternates between the two free entries, so both are used
            // across the same-level and cross-level pairs.
            if ((from + to) % 2)
                dspFree(block);
            else
                dspAlignedFree(block);
            // The raw pointer handed back must be the one the allocator gave for this block.
            EXPECT_EQ(HeapLog::released.back(), HeapLog::returned.back());
        }
    }
    EXPECT_EQ(HeapLog::released.size(), HeapLog::returned.size());
}

TEST(DspZeroCopy, ArgumentChecksWriteNothing)
{
    forEachDspLevel([&](DspProcessorLevel) {
        GuardedBuffer out(64, 0);
        const float src[4] = {1, 2, 3, 4};
        // A null pointer with a negative length gives dspErrNullPointer, so the pointer is checked
        // before the length.
        EXPECT_EQ(dspZeroF32(nullptr, -1), dspErrNullPointer);
        EXPECT_EQ(dspZeroF32(out.as<float>(), 0), dspErrLength);
        EXPECT_EQ(dspZeroF32(out.as<float>(), -3), dspErrLength);
        EXPECT_EQ(dspZeroF32(out.as<float>(), dspMaxLengthF32 + 1), dspErrLength);
        EXPECT_EQ(dspZeroC32(nullptr, 0), dspErrNullPointer);
        EXPECT_EQ(dspZeroC32(out.as<DspComplex32>(), 0), dspErrLength);
        EXPECT_EQ(dspZeroC32(out.as<DspComplex32>(), dspMaxLengthC32 + 1), dspErrLength);
        EXPECT_EQ(dspCopyF32(nullptr, out.as<float>(), 0), dspErrNullPointer);
        EXPECT_EQ(dspCopyF32(src, nullptr, 4), dspErrNullPointer);
        EXPECT_EQ(dspCopyF32(src, out.as<float>(), 0), dspErrLength);
        // INT_MAX floats is above the largest allowed length, so it is refused before anything is
        // written.
        EXPECT_EQ(dspCopyF32(src, out.as<float>(), INT_MAX), dspErrLength);
        EXPECT_TRUE(out.RegionUntouched());
        EXPECT_TRUE(out.GuardsIntact());
    });
}

TEST(DspZeroCopy, ClearsAndCopiesBitForBit)
{
    forEachDspLevel([&](DspProcessorLevel) {
        GuardedBuffer out(24, 4);
        EXPECT_EQ(dspZeroC32(out.as<DspComplex32>(), 3), dspOk);
        // Three complex values are six 32-bit words, all of which must become zero.
        EXPECT_EQ(out.Read<uint32_t>(6), std::vector<uint32_t>(6, 0));
        EXPECT_TRUE(out.GuardsIntact());

        const uint32_t signalling = 0x7F800123;
        GuardedBuffer one(4, 0);
        // This signalling NaN pattern must arrive unchanged, so the copy must move bits rather
        // than float values.
        EXPECT_EQ(dspCopyF32(reinterpret_cast<const float*>(&signalling), one.as<float>(), 1), dspOk);
        EXPECT_EQ(one.Read<uint32_t>(1)[0], signalling);
        EXPECT_TRUE(one.GuardsIntact());

        std::vector<uint32_t> same = {0x80000000, 0x7FC00001, 0xFFFFFFFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        const std::vector<uint32_t> before = same;
        // Copying a range onto itself must leave every word as it was, including a negative zero
        // and NaN patterns.
        EXPECT_EQ(dspCopyF32(reinterpret_cast<float*>(same.data()), reinterpret_cast<float*>(same.data()), 18), dspOk);
        EXPECT_EQ(same, before);
    });
}

TEST(DspZeroCopy, EveryLengthAndAlignment)
{
    std::mt19937 rng(11);
    std::vector<uint32_t> words(200);
    for (uint32_t& w : words) w = static_cast<uint32_t>(rng());
    forEachDspLevel([&](DspProcessorLevel) {
        ForLengthsAndAlignments([&](size_t len, size_t a, size_t b) {
            // The zero buffer holds len * 8 bytes, so it can take len complex values after it has
            // served for len floats.
            GuardedBuffer src(len * 4, a), dst(len * 4, b), zero(len * 8, b);
            src.Load(words.data(), len * 4);
            // Length 0 is refused by both entries, and the reads that follow then expect nothing.
            const DspStatus expected = len ? dspOk : dspErrLength;
            ASSERT_EQ(dspCopyF32(src.as<float>(), dst.as<float>(), static_cast<int>(len)), expected);
            ASSERT_EQ(dspZeroF32(zero.as<float>(), static_cast<int>(len)), expected);
            ASSERT_EQ(dst.Read<uint32_t>(len), std::vector<uint32_t>(words.begin(), words.begin() + static_cast<ptrdiff_t>(len)));
            ASSERT_EQ(zero.Read<uint32_t>(len), std::vector<uint32_t>(len, 0));
            ASSERT_TRUE(dst.GuardsIntact() && zero.GuardsIntact()) << len << " " << a << " " << b;
            ASSERT_EQ(dspZeroC32(zero.as<DspComplex32>(), static_cast<int>(len)), expected);
            ASSERT_EQ(zero.Read<uint32_t>(2 * len), std::vector<uint32_t>(2 * len, 0));
            ASSERT_TRUE(zero.GuardsIntact()) << len << " " << a << " " << b;
        });
    });
}

// The kernels have no entry; their builds are called by level.
struct MemoryKernels {
    // Each kernel takes a byte count for copy and zero and an element count for the fills, and
    // returns its destination pointer.
    void* (*copy)(const void*, void*, int);
    void* (*zero)(void*, int);
    void* (*fill16)(uint16_t, void*, int);
    void* (*fill32)(uint32_t, void*, int);
    void* (*fill64)(uint64_t, void*, int);
    void* (*fill128)(const void*, void*, int);
};

// Rows are indexed by DspProcessorLevel, so they must appear in the enumeration's order.
const MemoryKernels kKernels[dspLevelCount] = {
    {dspBlockCopy_Generic, dspBlockZero_Generic, dspFill16_Generic, dspFill32_Generic, dspFill64_Generic, dspFill128_Generic},
    {dspBlockCopy_Sse2, dspBlockZero_Sse2, dspFill16_Sse2, dspFill32_Sse2, dspFill64_Sse2, dspFill128_Sse2},
    {dspBlockCopy_Sse3, dspBlockZero_Sse3, dspFill16_Sse3, dspFill32_Sse3, dspFill64_Sse3, dspFill128_Sse3},
    {dspBlockCopy_Ssse3, dspBlockZero_Ssse3, dspFill16_Ssse3, dspFill32_Ssse3, dspFill64_Ssse3, dspFill128_Ssse3},
    {dspBlockCopy_Sse41, dspBlockZero_Sse41, dspFill16_Sse41, dspFill32_Sse41, dspFill64_Sse41, dspFill128_Sse41},
    {dspBlockCopy_Avx, dspBlockZero_Avx, dspFill16_Avx, dspFill32_Avx, dspFill64_Avx, dspFill128_Avx},
};

// What element-by-element stores of a W-byte pattern give.
std::vector<uint8_t> Repeated(const uint8_t* pattern, size_t w, size_t count)
{
    std::vector<uint8_t> out(w * count);
    // Byte i is pattern[i % w]. For example, w = 2 and count 3 gives p0 p1 p0 p1 p0 p1.
    for (size_t i = 0; i < out.size(); ++i) out[i] = pattern[i % w];
    return out;
}

TEST(DspBlockKernels, CopyEveryLengthAndAlignmentPair)
{
    std::vector<uint8_t> bytes(200);
    // 37 is odd and so coprime with 256, which makes all 200 bytes distinct. A byte copied to the
    // wrong place therefore shows up.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 1);
    forEachDspLevel([&](DspProcessorLevel level) {
        for (size_t n = 0; n <= 200; ++n) {
            for (size_t a = 0; a < 16; ++a) {
                for (size_t b = 0; b < 16; ++b) {
                    GuardedBuffer src(n, a), dst(n, b);
                    src.Load(bytes.data(), n);
                    // The copy kernel must return the destination pointer.
                    ASSERT_EQ(kKernels[level].copy(src.data(), dst.data(), static_cast<int>(n)), dst.data());
                    ASSERT_EQ(dst.Read<uint8_t>(n), std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n)));
                    ASSERT_TRUE(dst.GuardsIntact()) << n << " " << a << " " << b;
                }
            }
        }
        GuardedBuffer untouched(16, 0);
        // A length of 0 or a negative length must write nothing.
        kKernels[level].copy(bytes.data(), untouched.data(), 0);
        kKernels[level].copy(bytes.data(), untouched.data(), -4);
        EXPECT_TRUE(untouched.RegionUntouched());
    });
}

TEST(DspBlockKernels, ClearsAndFillsEveryLengthAndAlignment)
{
    const uint8_t pattern[16] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18,
                                 0x29, 0x3A, 0x4B, 0x5C, 0x6D, 0x7E, 0x8F, 0x90};
    uint16_t v16;
    uint32_t v32;
    uint64_t v64;
    // Taking the values from the pattern's bytes makes their in-memory bytes equal the pattern on
    // either byte order. This is why Repeated gives the expected contents.
    std::memcpy(&v16, pattern, 2);
    std::memcpy(&v32, pattern, 4);
    std::memcpy(&v64, pattern, 8);
    forEachDspLevel([&](DspProcessorLevel level) {
        const MemoryKernels& k = kKernels[level];
        for (size_t n = 0; n <= 200; ++n) {
            for (size_t a = 0; a < 16; ++a) {
                const int len = static_cast<int>(n);
                // All five buffers hold n elements of their width and share the same misalignment
                // a.
                GuardedBuffer zero(n, a), f16(2 * n, a), f32(4 * n, a), f64(8 * n, a), f128(16 * n, a);
                ASSERT_EQ(k.zero(zero.data(), len), zero.data());
                ASSERT_EQ(k.fill16(v16, f16.data(), len), f16.data());
                ASSERT_EQ(k.fill32(v32, f32.data(), len), f32.data());
                ASSERT_EQ(k.fill64(v64, f64.data(), len), f64.data());
                // The 128-bit fill takes its pattern by pointer, reading 16 bytes from pattern.
                ASSERT_EQ(k.fill128(pattern, f128.data(), len), f128.data());
                ASSERT_EQ(zero.Read<uint8_t>(n), std::vector<uint8_t>(n, 0));
                ASSERT_EQ(f16.Read<uint8_t>(2 * n), Repeated(pattern, 2, n));
                ASSERT_EQ(f32.Read<uint8_t>(4 * n), Repeated(pattern, 4, n));
                ASSERT_EQ(f64.Read<uint8_t>(8 * n), Repeated(pattern, 8, n));
                ASSERT_EQ(f128.Read<uint8_t>(16 * n), Repeated(pattern, 16, n));
                ASSERT_TRUE(zero.GuardsIntact() && f16.GuardsIntact() && f32.GuardsIntact() && f64.GuardsIntact() &&
                            f128.GuardsIntact())
                    << n << " " << a;
            }
        }
    });
}

TEST(DspBlockKernels, Fill32TwoBytesPastAWordBoundary)
{
    const uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    forEachDspLevel([&](DspProcessorLevel level) {
        // Each of these offsets is 2 mod 4, so every 32-bit element starts halfway into a word.
        for (size_t a : {2u, 6u, 10u, 14u}) {
            GuardedBuffer out(4 * 37, a);
            kKernels[level].fill32(value, out.data(), 37);
            EXPECT_EQ(out.Read<uint8_t>(4 * 37), Repeated(bytes, 4, 37));
            EXPECT_TRUE(out.GuardsIntact());
        }
    });
}

TEST(DspBlockKernels, LargeBlocksStreamingOrNot)
{
    // A presented Intel processor with a 512 KiB cache makes these sizes stream at every SSE level.
    FakeCpuid cpu;
    cpu.leaf2 = {0x00002201, 0, 0, 0};
    std::mt19937 rng(3);
    // n is a little over 3 MiB and is 5 mod 16, so the zero kernel also has a partial tail. The
    // copy of n - 1 bytes is 4 mod 16.
    const size_t n = (3u << 20) + 5;
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    for (bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "cache known" : "cache unknown");
        std::unique_ptr<ScopedCpuid> scoped;
        // The fake processor is installed only for the streaming pass. The unique_ptr keeps it for
        // the whole level loop and removes it when the pass ends.
        if (streaming) scoped = std::make_unique<ScopedCpuid>(cpu);
        forEachDspLevel([&](DspProcessorLevel level) {
            // The call count is taken before this level's kernels run, so only this level's
            // queries are counted.
            const int calls = cpu.leaf2Calls;
            GuardedBuffer dst(n, 3), zero(n, 9), fill(n - 1, 6);
            // The source starts one byte in, while the destination sits at offset 3, so source and
            // destination are misaligned differently.
            kKernels[level].copy(bytes.data() + 1, dst.data(), static_cast<int>(n - 1));
            EXPECT_TRUE(std::equal(bytes.begin() + 1, bytes.end(), dst.data()));
            kKernels[level].zero(zero.data(), static_cast<int>(n));
            EXPECT_EQ(zero.Read<uint8_t>(n), std::vector<uint8_t>(n, 0));
            kKernels[level].fill32(0x01020304u, fill.data(), static_cast<int>((n - 1) / 4));
            // The expected bytes assume 0x01020304 is stored low byte first, as on x86.
            const uint8_t word[4] = {4, 3, 2, 1};
            EXPECT_EQ(fill.Read<uint8_t>(n - 1 - (n - 1) % 4), Repeated(word, 4, (n - 1) / 4));
            EXPECT_TRUE(dst.GuardsIntact() && zero.GuardsIntact() && fill.GuardsIntact());
            // The SSE builds ask for the cache size on blocks this large; the generic ones never do.
            if (streaming) {
                // This is checked only when the fake is installed, because its counter does not
                // move otherwise.
                EXPECT_EQ(cpu.leaf2Calls > calls, level != dspLevelGeneric);
            }
        });
    }
}

}  // namespace
