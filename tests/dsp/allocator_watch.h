#pragma once
// Counts the signal-processing library's allocations and releases for the life of the object, and can
// make allocations fail from a chosen one on (0: every one); or holds its releases back.

#include <cstdlib>
#include <vector>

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

// Keeps every released block until the end of the object's life, so that a freed record can still be read.
struct DeferredRelease {
    static inline std::vector<void*> released;
    DspAllocatorTable previous;
    DeferredRelease() { previous = dspSetAllocatorTableForTesting({std::malloc, std::calloc, std::realloc, Keep}); }
    ~DeferredRelease()
    {
        dspSetAllocatorTableForTesting(previous);
        for (void* p : released) std::free(p);
        released.clear();
    }
    DeferredRelease(const DeferredRelease&) = delete;
    DeferredRelease& operator=(const DeferredRelease&) = delete;
    static void Keep(void* p) { released.push_back(p); }
};

}  // namespace zeltest
