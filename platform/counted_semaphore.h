#pragma once
// A counted semaphore with a maximum count.

#include "platform/wait.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class CountedSemaphore {
public:
    // initial is clamped to 0..maximum; maximum below 1 becomes 1.
    CountedSemaphore(int32_t initial, int32_t maximum);
    CountedSemaphore(const CountedSemaphore&) = delete;
    CountedSemaphore& operator=(const CountedSemaphore&) = delete;

    // Takes one unit, waiting at most timeoutMs (kWaitForever: no limit). Index is 0 when Signalled.
    WaitResult Acquire(uint32_t timeoutMs);
    // Returns `count` units. Refused (nothing released, false) when the count would pass the maximum or
    // count is not positive.
    bool Release(int32_t count = 1);

    int32_t Available() const;
    int32_t Maximum() const { return maximum_; }

private:
    const int32_t maximum_;
    int32_t count_;
    mutable std::mutex mutex_;
    std::condition_variable available_;
};

}  // namespace platform
