#include "foundation/resource_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(ResourceLockImpl, ReentrantAndExclusiveAcrossThreads) {
    ResourceLockImpl lock;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    long counter = 0;  // guarded by lock only
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 3000; ++i) {
                lock.Lock();
                lock.Lock();  // the holder takes it again
                {
                    ScopedLock third(&lock);
                    if (++inside != 1) overlap = true;
                    const long seen = counter;
                    if (i % 64 == 0) std::this_thread::yield();
                    counter = seen + 1;
                    --inside;
                }
                lock.Unlock();
                // Still held once here: nobody else may be inside.
                if (inside.load() != 0) overlap = true;
                lock.Unlock();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(counter, 6 * 3000);
}

TEST(ScopedLock, ReleasesOnException) {
    ResourceLockImpl lock;
    try {
        ScopedLock hold(&lock);
        throw std::runtime_error("x");
    } catch (const std::runtime_error&) {
    }
    // Another thread can take it, so the scope released it.
    std::thread other([&] {
        ScopedLock hold(&lock);
    });
    other.join();
    SUCCEED();
}

}  // namespace
