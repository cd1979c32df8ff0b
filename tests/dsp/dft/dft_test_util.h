#pragma once
// Helpers of the DFT tests: a watch on the library's heap that counts blocks and can refuse one chosen
// allocation, a plan built through the set-up routines of one level, the roots of unity as a level's
// set-up copies them, and where a stage's twiddle table keeps each twiddle.

#include <cstdint>
#include <cstdlib>

#include "dsp/dft/dft_setup.h"
#include "dsp/memory.h"
#include "dsp/processor.h"
#include "tests/dsp/dsp_levels.h"

namespace zeltest {

// Frees a table the library allocated at the end of the scope.
struct TableHolder {
    DspComplex32* table;
    explicit TableHolder(DspComplex32* t) : table(t) {}
    ~TableHolder() { dspFree(table); }
};

// While it lives, counts the library's allocations and releases; refuses allocation number `refuse`
// (counted from 0) when it is not negative. Refused allocations are not counted.
class HeapWatch {
public:
    explicit HeapWatch(int refuse = -1)
    {
        allocations_ = releases_ = 0;
        refuse_ = refuse;
        attempts_ = 0;
        previous_ = dspSetAllocatorTableForTesting({Allocate, std::calloc, std::realloc, Release});
    }
    ~HeapWatch() { dspSetAllocatorTableForTesting(previous_); }
    HeapWatch(const HeapWatch&) = delete;
    HeapWatch& operator=(const HeapWatch&) = delete;

    int allocations() const { return allocations_; }
    int releases() const { return releases_; }
    // Allocations asked for, the refused one included.
    int attempts() const { return attempts_; }

private:
    static void* Allocate(size_t bytes)
    {
        if (attempts_++ == refuse_) return nullptr;
        ++allocations_;
        return std::malloc(bytes);
    }
    static void Release(void* p)
    {
        ++releases_;
        std::free(p);
    }

    static inline int allocations_ = 0, releases_ = 0, refuse_ = -1, attempts_ = 0;
    DspAllocatorTable previous_;
};

using MixedRadixInitFn = DspStatus (*)(DspDftSpec*, int, const DspComplex32*, int);
inline constexpr MixedRadixInitFn kMixedRadixInit[dspLevelCount] = DSP_LEVEL_BUILDS(dspDftMixedRadixInit);

// A spec holding the plan of n as the set-up of `level` builds it, whatever the entries accept; null
// when n has no plan or the set-up fails (status_out says which). Release it with dspDftReleaseSpec.
inline DspDftSpec* MakePlan(DspProcessorLevel level, int n, DspStatus* status_out = nullptr)
{
    auto* spec = reinterpret_cast<DspDftSpec*>(dspAllocBytes(sizeof(DspDftSpec)));
    if (!spec) {
        if (status_out) *status_out = dspErrNoMemory;
        return nullptr;
    }
    dspZeroBytes_Generic(spec, sizeof(DspDftSpec));
    spec->tag = dspDftSpecTag;
    spec->length = n;
    const int records = dspDftFactorise(spec, n);
    DspStatus status = dspErrLength;
    if (records > 0) {
        spec->lastStage = records - 2;
        spec->mixedRadix = 1;
        DspComplex32* table = dspDftMakeTwiddles_Generic(n);
        status = table ? kMixedRadixInit[level](spec, n, table, n) : dspErrNoMemory;
        dspFree(table);
    }
    if (status_out) *status_out = status;
    if (status != dspOk) {
        dspDftReleaseSpec(spec);
        return nullptr;
    }
    return spec;
}

// The n roots of unity exp(-2 pi i k/n) as the set-up of `level` copies them, the SSE levels' index
// offsets after them: the direct DFT's table and the odd-prime kernels' roots.
struct LevelRoots {
    DspComplex32* table;
    LevelRoots(int n, DspProcessorLevel level)
    {
        DspComplex32* basic = dspDftMakeTwiddles_Generic(n);
        table = level == dspLevelGeneric ? dspDftStridedTwiddles_Generic(n, basic, n) : dspDftStridedTwiddles_Sse2(n, basic, n);
        dspFree(basic);
    }
    ~LevelRoots() { dspFree(table); }
    LevelRoots(const LevelRoots&) = delete;
    LevelRoots& operator=(const LevelRoots&) = delete;
    const float* floats() const { return reinterpret_cast<const float*>(table); }
};

// Where a stage of radix h and sub-length L keeps t(j, k) in the generic or the SSE layout: the float
// offsets of its parts, or -1 where the layout has no place for it.
struct Slot {
    int64_t re = -1, im = -1;
};
inline Slot TwiddleSlot(bool sse, int h, int L, int j, int k)
{
    const bool table = h > (sse ? 11 : 5);
    if (sse && L % 4 == 0) {
        if (k == 0 && !table) return {};
        const int64_t legs = table ? h : h - 1, re = 8 * ((j / 4) * legs + (table ? k : k - 1)) + j % 4;
        return {re, re + 4};
    }
    if (table) return {2 * (static_cast<int64_t>(h) * j + k), 2 * (static_cast<int64_t>(h) * j + k) + 1};
    if (k == 0) return {};
    int64_t e;
    if (!sse)
        e = static_cast<int64_t>(h - 1) * j + k - 1;
    else if (L % 2 == 0)
        e = static_cast<int64_t>(h - 1) * (j - j % 2) + 2 * (k - 1) + j % 2;
    else if (j == 0)
        return {};
    else
        e = static_cast<int64_t>(h - 1) * (j - (j - 1) % 2) + 2 * (k - 1) + (j - 1) % 2;
    return {2 * e, 2 * e + 1};
}

}  // namespace zeltest
