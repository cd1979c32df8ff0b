// IIR states: the create's checks and failures, the block and its regions, the normalised taps and the
// four-wide tables, the delay line, and free.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "dsp/iir/iir.h"
#include "dsp/memory.h"
#include "tests/dsp/allocator_watch.h"
#include "tests/dsp/dsp_levels.h"
#include "tests/dsp/dsp_test_util.h"
#include "tests/dsp/iir/iir_test_util.h"

using namespace zeltest;

namespace {

// The test never dereferences this sentinel. It shows whether create wrote its out parameter on a
// failing call.
DspIirState* const kUnwritten = reinterpret_cast<DspIirState*>(uintptr_t{0x1234});

// Keeps every released block until the end of the test, so that a freed state can still be read.
struct DeferredRelease {
    // The list is shared by the static Keep, which the allocator table calls through a plain
    // function pointer.
    static inline std::vector<void*> released;
    DspAllocatorTable previous;
    // Only the release slot is replaced. The previous table is saved for the destructor.
    DeferredRelease() { previous = dspSetAllocatorTableForTesting({std::malloc, std::calloc, std::realloc, Keep}); }
    ~DeferredRelease()
    {
        // The previous table is restored before the kept blocks are released with std::free.
        dspSetAllocatorTableForTesting(previous);
        for (void* p : released) std::free(p);
        released.clear();
    }
    static void Keep(void* p) { released.push_back(p); }
};

TEST(IirState, CreateChecksInOrderAndAllocatesNothingOnThem)
{
    forEachDspLevel([](DspProcessorLevel level) {
        const IirBuild& b = IirAt(level);
        const std::vector<float> taps = StableTaps(2, 1);
        std::vector<float> zeroA0 = taps, negativeZeroA0 = taps, nanA0 = taps;
        // For order 2 the taps are b0, b1, b2, a0, a1, a2, so index 3 is a0.
        zeroA0[3] = 0.0f;
        negativeZeroA0[3] = -0.0f;
        nanA0[3] = std::numeric_limits<float>::quiet_NaN();
        struct Case {
            bool nullOut;
            const float* taps;
            int order;
            DspStatus expected;
            int allocations;
        };
        // Checks run in order: a null out or null taps, then order ≤ 0, then a0. Zero, negative
        // zero and NaN a0 each fail only after one allocation.
        const Case cases[] = {
            {true, nullptr, 2, dspErrNullPointer, 0},  {false, nullptr, 2, dspErrNullPointer, 0},
            {true, taps.data(), 2, dspErrNullPointer, 0}, {false, taps.data(), 0, dspErrIirOrder, 0},
            {false, taps.data(), -3, dspErrIirOrder, 0},  {false, zeroA0.data(), 2, dspErrDivideByZero, 1},
            {false, negativeZeroA0.data(), 2, dspErrDivideByZero, 1}, {false, nanA0.data(), 2, dspErrDivideByZero, 1},
        };
        for (const Case& c : cases) {
            AllocatorWatch watch;
            DspIirState* state = kUnwritten;
            EXPECT_EQ(b.create(c.nullOut ? nullptr : &state, c.taps, c.order, nullptr), c.expected) << c.order;
            EXPECT_EQ(state, kUnwritten);
            EXPECT_EQ(watch.allocations, c.allocations);
            // Every failing create releases whatever it allocated.
            EXPECT_EQ(watch.releases, c.allocations);
        }
        // No memory, and an order whose block would not fit in 32 bits: -9, nothing kept.
        {
            AllocatorWatch watch(0);
            DspIirState* state = kUnwritten;
            EXPECT_EQ(b.create(&state, taps.data(), 2, nullptr), dspErrNoMemory);
            EXPECT_EQ(state, kUnwritten);
        }
        AllocatorWatch watch;
        DspIirState* state = kUnwritten;
        // At order 2·10^8 the taps region alone needs about 1.6·10^9 bytes and the delay line
        // about 0.8·10^9. The block exceeds 2^31 − 1, so stateSize gives -1 and create fails
        // without allocating.
        EXPECT_EQ(b.create(&state, taps.data(), 200'000'000, nullptr), dspErrNoMemory);
        EXPECT_EQ(b.stateSize(200'000'000), -1);
        EXPECT_EQ(state, kUnwritten);
        EXPECT_EQ(watch.allocations, 0);
    });
}

TEST(IirState, BlockRegionsAndFields)
{
    forEachDspLevel([](DspProcessorLevel level) {
        const IirBuild& b = IirAt(level);
        for (int order : {1, 2, 3, 5, 13, 64}) {
            SCOPED_TRACE(order);
            const std::vector<float> taps = StableTaps(order, 7 + order);
            AllocatorWatch watch;
            IirStateHolder s(level, taps, order);
            ASSERT_EQ(watch.allocations, 1);
            const size_t n = static_cast<size_t>(order);
            // This gives the byte offset of a field's pointer from the start of the block.
            const auto at = [&](const void* p) { return static_cast<size_t>(static_cast<const uint8_t*>(p) - reinterpret_cast<const uint8_t*>(s.get())); };
            // The state itself starts on a 32-byte boundary.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(s.get()) % 32, 0u);
            EXPECT_EQ(s->tag, dspIirTagDirect);
            EXPECT_EQ(s->order, order);
            EXPECT_EQ(s->sections, 0);
            EXPECT_EQ(s->allocated, 1);
            // Regions in order, each on a 16-byte boundary, each rounded up to 16 bytes.
            const size_t tapsAt = 96, delayAt = tapsAt + (4 * (2 * n + 1) + 15) / 16 * 16, endAt = delayAt + (4 * (n + 1) + 15) / 16 * 16;
            // For order 5 the taps start at 96, take 44 bytes rounded to 48, and the delay starts
            // at 144. The delay takes 24 bytes rounded to 32, so the regions end at 176.
            EXPECT_EQ(at(s->taps), tapsAt);
            EXPECT_EQ(at(s->delay), delayAt);
            EXPECT_EQ(s->delay[n], 0.0f);
            if (IsSse(level)) {
                EXPECT_EQ(at(s->taps4), endAt);
                // taps4 holds 16 bytes per b tap and recursion4 16 bytes per row over n + 3 rows.
                // For order 5, recursion4 starts at 272 and blockBuffer at 400.
                EXPECT_EQ(at(s->recursion4), endAt + 16 * (n + 1));
                EXPECT_EQ(at(s->blockBuffer), endAt + 16 * (n + 1) + 16 * (n + 3));
                EXPECT_EQ(s->blockBuffer2, nullptr);
                // The size counts 32 bytes beyond the regions. For order 5 in an SSE build that is
                // 32 + 176 + 224 + 4096 = 4528.
                EXPECT_EQ(b.stateSize(order), static_cast<int>(32 + endAt + 16 * (2 * n + 4) + 4096));
            } else {
                EXPECT_EQ(s->taps4, nullptr);
                EXPECT_EQ(s->recursion4, nullptr);
                EXPECT_EQ(s->blockBuffer, nullptr);
                EXPECT_EQ(b.stateSize(order), static_cast<int>(32 + endAt));
            }
        }
    });
}

TEST(IirState, NormalisedTapsAndFourWideTables)
{
    forEachDspLevel([](DspProcessorLevel level) {
        for (int order : {1, 2, 4, 7}) {
            SCOPED_TRACE(order);
            // An a0 of 2.75 makes normalisation change every tap.
            const std::vector<float> taps = StableTaps(order, 30 + order, 0.85, 2.75f);
            IirStateHolder s(level, taps, order);
            const size_t n = static_cast<size_t>(order);
            const float a0 = taps[n + 1];
            // The SSE builds multiply by the single-precision reciprocal, the generic one by a wider one.
            auto expected = [&](float tap) {
                return IsSse(level) ? tap * (1.0f / a0) : static_cast<float>(tap * (1.0 / static_cast<double>(a0)));
            };
            for (size_t j = 0; j <= n; ++j) EXPECT_EQ(BitsOf(s->taps[j]), BitsOf(expected(taps[j]))) << "b" << j;
            // The input keeps a0 at index n + 1. The state drops it, so a_j moves from n + 1 + j
            // to n + j.
            for (size_t j = 1; j <= n; ++j) EXPECT_EQ(BitsOf(s->taps[n + j]), BitsOf(expected(taps[n + 1 + j]))) << "a" << j;
            if (!IsSse(level)) continue;
            // Each b tap is repeated across the four lanes of its taps4 row.
            for (size_t j = 0; j <= n; ++j)
                for (size_t k = 0; k < 4; ++k) EXPECT_EQ(BitsOf(s->taps4[4 * j + k]), BitsOf(s->taps[j]));
            // Row i, lane k: the weight of y[n-1-i] in y[n+k] of the recursion y[n] = v[n] - a1 y[n-1] - ...;
            // then the weights of v[n], v[n+1], v[n+2] with the diagonal of the build's family.
            const double diagonal = IirFamily(level) == 2 ? 0.0 : 1.0;
            // h is the impulse response of 1/A, with h[0] = 1 and h[m] = −Σ a_i·h[m−i], taken to
            // eight terms.
            std::vector<double> h(8, 0.0);
            h[0] = 1.0;
            for (size_t m = 1; m < 8; ++m)
                for (size_t i = 1; i <= n && i <= m; ++i) h[m] -= double(s->taps[n + i]) * h[m - i];
            for (size_t i = 0; i < n; ++i) {
                for (size_t k = 0; k < 4; ++k) {
                    double w = 0.0;
                    for (size_t q = 0; q <= k; ++q)
                        if (i + 1 + q <= n) w -= h[k - q] * double(s->taps[n + i + 1 + q]);
                    EXPECT_NEAR(s->recursion4[4 * i + k], w, 1e-5 * (1 + std::fabs(w))) << "row " << i << " lane " << k;
                }
            }
            // Lane k of v-row r holds h[k − r], with the family's diagonal in place of h[0].
            // Family-2 builds put 0 there.
            const double rows[3][4] = {{diagonal, h[1], h[2], h[3]}, {0, diagonal, h[1], h[2]}, {0, 0, diagonal, h[1]}};
            for (size_t r = 0; r < 3; ++r)
                for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(s->recursion4[4 * (n + r) + k], rows[r][k], 1e-5 * (1 + std::fabs(rows[r][k])));
        }
    });
}

TEST(IirState, OrderOneTablesExactly)
{
    for (DspProcessorLevel level : SseLevels()) {
        SCOPED_TRACE(DspLevelName(level));
        ScopedDspLevel scoped(level);
        // With a0 = 1 and a1 = -0.875, the recursion is y[n] = v[n] + 0.875·y[n−1].
        const std::vector<float> taps = {0.25f, 0.25f, 1.0f, -0.875f};
        IirStateHolder s(level, taps, 1);
        // Powers of 7/8 up to the fourth need at most 12 significant bits, so the table can be
        // compared bit for bit.
        const float c = 0.875f, D = IirFamily(level) == 2 ? 0.0f : 1.0f;
        EXPECT_TRUE(SameBits({s->taps[0], s->taps[1], s->taps[2]}, {0.25f, 0.25f, -0.875f}));
        EXPECT_TRUE(SameBits(std::vector<float>(s->recursion4, s->recursion4 + 16),
                             {c, c * c, c * c * c, c * c * c * c, D, c, c * c, c * c * c, 0, D, c, c * c, 0, 0, D, c}));
    }
}

TEST(IirState, DelayLine)
{
    forEachDspLevel([](DspProcessorLevel level) {
        const IirBuild& b = IirAt(level);
        const int order = 5;
        const std::vector<float> taps = StableTaps(order, 3), initial = RandomSignal(order, 4);
        // The initial delay line is given at create.
        IirStateHolder s(level, taps, order, initial.data());
        EXPECT_TRUE(SameBits(s.Delay(), initial));
        EXPECT_EQ(s->delay[order], 0.0f);
        // A null buffer clears the delay line.
        EXPECT_EQ(b.setDelayLine(s.get(), nullptr), dspOk);
        EXPECT_TRUE(SameBits(s.Delay(), std::vector<float>(order, 0.0f)));
        const std::vector<float> other = RandomSignal(order, 5);
        EXPECT_EQ(b.setDelayLine(s.get(), other.data()), dspOk);
        // The offset of 3 bytes leaves the floats unaligned. The guards check that exactly order
        // floats are written.
        GuardedBuffer out(4 * order, 3);
        EXPECT_EQ(b.getDelayLine(s.get(), out.as<float>()), dspOk);
        EXPECT_TRUE(out.GuardsIntact());
        EXPECT_TRUE(SameBits(out.Read<float>(order), other));
        EXPECT_EQ(s->delay[order], 0.0f);
        // Checks: null state, then null buffer; a foreign tag.
        DspIirState foreign = *s.get();
        foreign.tag = 0x46493031;  // "FI01"
        // A null state is reported before a null buffer.
        EXPECT_EQ(b.getDelayLine(nullptr, nullptr), dspErrNullPointer);
        EXPECT_EQ(b.getDelayLine(s.get(), nullptr), dspErrNullPointer);
        EXPECT_EQ(b.getDelayLine(&foreign, out.as<float>()), dspErrWrongTag);
        EXPECT_EQ(b.setDelayLine(nullptr, other.data()), dspErrNullPointer);
        // A null buffer is valid for set, so here only the tag is wrong.
        EXPECT_EQ(b.setDelayLine(&foreign, nullptr), dspErrWrongTag);
        // The refused calls left the delay line unchanged.
        EXPECT_TRUE(SameBits(s.Delay(), other));
        // A null delay at create gives zeros.
        IirStateHolder cleared(level, taps, order);
        // An IirStateHolder created without delay values starts with zeros.
        EXPECT_TRUE(SameBits(cleared.Delay(), std::vector<float>(order, 0.0f)));
    });
}

TEST(IirState, FreeClearsTheTagSoASecondFreeIsRefused)
{
    forEachDspLevel([](DspProcessorLevel level) {
        const IirBuild& b = IirAt(level);
        const std::vector<float> taps = StableTaps(3, 9);
        std::vector<float> x(16, 1.0f), delay(3);
        {
            // Keeping the released block makes reading state->tag after free a read of memory that
            // is still allocated.
            DeferredRelease keep;
            DspIirState* state = nullptr;
            ASSERT_EQ(b.create(&state, taps.data(), 3, nullptr), dspOk);
            EXPECT_EQ(b.free(state), dspOk);
            EXPECT_EQ(DeferredRelease::released.size(), 1u);
            // free zeroes the tag, so every later call on the same record reports a wrong tag.
            EXPECT_EQ(state->tag, 0u);
            EXPECT_EQ(b.free(state), dspErrWrongTag);
            EXPECT_EQ(b.filterInPlace(x.data(), 16, state), dspErrWrongTag);
            EXPECT_EQ(b.getDelayLine(state, delay.data()), dspErrWrongTag);
            // The refused calls release nothing more.
            EXPECT_EQ(DeferredRelease::released.size(), 1u);
        }
        // A record the caller owns (allocated flag 0) is not released, but is marked freed all the same.
        IirStateHolder s(level, taps, 3);
        // The copy shares s's block, and s still frees that block itself at the end of the scope.
        DspIirState owned = *s.get();
        owned.allocated = 0;
        AllocatorWatch watch;
        EXPECT_EQ(b.free(&owned), dspOk);
        EXPECT_EQ(watch.releases, 0);
        EXPECT_EQ(owned.tag, 0u);
        EXPECT_EQ(b.free(nullptr), dspErrNullPointer);
        EXPECT_EQ(b.free(&owned), dspErrWrongTag);
    });
}

TEST(IirState, EntriesReachTheActiveLevel)
{
    forEachDspLevel([](DspProcessorLevel level) {
        const std::vector<float> taps = StableTaps(2, 11);
        DspIirState* state = nullptr;
        // The generic entry points serve the level set by forEachDspLevel, so only SSE levels
        // build taps4.
        ASSERT_EQ(dspIirCreate(&state, taps.data(), 2, nullptr), dspOk);
        EXPECT_EQ(state->taps4 != nullptr, IsSse(level));
        std::vector<float> x = RandomSignal(50, 2), y(50), d(2);
        EXPECT_EQ(dspIirF32(x.data(), y.data(), 50, state), dspOk);
        EXPECT_EQ(dspIirF32InPlace(x.data(), 50, state), dspOk);
        EXPECT_EQ(dspIirGetDelayLine(state, d.data()), dspOk);
        EXPECT_EQ(dspIirSetDelayLine(state, nullptr), dspOk);
        EXPECT_EQ(dspIirFree(state), dspOk);
    });
}

}  // namespace
