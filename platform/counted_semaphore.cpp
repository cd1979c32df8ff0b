/*
 * Implements a counted semaphore with a mutex and a condition variable: Acquire waits until count_
 * is positive and takes one unit, and Release adds units up to maximum_ and wakes waiters.
 */
#include "platform/counted_semaphore.h"

#include <algorithm>
#include <chrono>

namespace platform {

CountedSemaphore::CountedSemaphore(int32_t initial, int32_t maximum)
    : maximum_(std::max(maximum, 1)), count_(std::clamp(initial, 0, maximum_)) {}

WaitResult CountedSemaphore::Acquire(uint32_t timeoutMs) {
    WaitResult result;
    std::unique_lock lock(mutex_);
    const auto haveUnit = [this] { return count_ > 0; };
    if (timeoutMs == kWaitForever) {
        available_.wait(lock, haveUnit);
    } else if (!available_.wait_for(lock, std::chrono::milliseconds(timeoutMs), haveUnit)) {
        result.status = WaitStatus::Timeout;
        return result;
    }
    --count_;
    result.status = WaitStatus::Signalled;
    return result;
}

bool CountedSemaphore::Release(int32_t count) {
    {
        std::lock_guard lock(mutex_);
        // Comparing with maximum_ - count_ avoids overflowing count_ + count.
        if (count <= 0 || count > maximum_ - count_) return false;
        count_ += count;
    }
    // Waiters are notified after the lock is released. One unit wakes one waiter; more units wake
    // all waiters, which then compete for the units.
    if (count == 1) {
        available_.notify_one();
    } else {
        available_.notify_all();
    }
    return true;
}

int32_t CountedSemaphore::Available() const {
    std::lock_guard lock(mutex_);
    return count_;
}

}  // namespace platform
