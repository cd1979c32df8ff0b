#pragma once
// Counts the signal-processing library's allocations and releases for the life of the object, and can
// make allocations fail from a chosen one on (0: every one).

#include <cstdlib>

#include "dsp/memory.h"

namespace zeltest {

struct AllocatorWatch {
    static inline int allocations = 0, releases = 0, failFrom = -1;
    DspAllocatorTable previous;
    explicit AllocatorWatch(int failFromAllocation = -1)
    {
        allocations = releases = 0;
        failFrom = failFromAllocation;
        previous = dspSetAllocatorTableForTesting({Allocate, std::calloc, std::realloc, Release});
    }
    ~AllocatorWatch() { dspSetAllocatorTableForTesting(previous); }
    AllocatorWatch(const AllocatorWatch&) = delete;
    AllocatorWatch& operator=(const AllocatorWatch&) = delete;
    static void* Allocate(size_t bytes)
    {
        if (failFrom >= 0 && allocations >= failFrom) return nullptr;
        ++allocations;
        return std::malloc(bytes);
    }
    static void Release(void* p)
    {
        ++releases;
        std::free(p);
    }
};

}  // namespace zeltest
