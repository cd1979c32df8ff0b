/*
 * Checks CountedSemaphore's counting rules. The count stays within 0 and the maximum, and a
 * release that would pass the maximum is refused whole. Constructor arguments are clamped into
 * range. Acquire(0) polls without blocking, a timed Acquire waits out its limit, and a Release
 * from another thread wakes a waiter. Under contention, no more threads ever hold units at once
 * than there are units.
 */
#include "platform/counted_semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using platform::CountedSemaphore;
using platform::WaitStatus;

TEST(CountedSemaphore, CountsUnitsUpToItsMaximum) {
    // Starts with 2 units available out of a maximum of 3.
    CountedSemaphore sem(2, 3);
    EXPECT_EQ(sem.Available(), 2);
    EXPECT_EQ(sem.Acquire(0).status, WaitStatus::Signalled);
    EXPECT_EQ(sem.Acquire(0).status, WaitStatus::Signalled);
    EXPECT_EQ(sem.Acquire(0).status, WaitStatus::Timeout);

    // From 0 units, releasing 3 lands exactly on the maximum.
    EXPECT_TRUE(sem.Release(3));
    EXPECT_EQ(sem.Available(), 3);
    EXPECT_FALSE(sem.Release(1));  // past the maximum: refused, nothing released
    EXPECT_EQ(sem.Available(), 3);
    EXPECT_FALSE(sem.Release(0));
    EXPECT_FALSE(sem.Release(-1));

    EXPECT_EQ(sem.Acquire(0).status, WaitStatus::Signalled);
    // 2 available plus 2 would make 4, more than 3, so the whole release is refused.
    EXPECT_FALSE(sem.Release(2));  // all or nothing
    EXPECT_EQ(sem.Available(), 2);
}

TEST(CountedSemaphore, ArgumentsAreClamped) {
    // An initial count above the maximum is cut to it; below, a maximum of 0 is raised to 1 and an
    // initial count of -1 is raised to 0.
    CountedSemaphore a(5, 2);
    EXPECT_EQ(a.Available(), 2);
    CountedSemaphore b(-1, 0);
    EXPECT_EQ(b.Maximum(), 1);
    EXPECT_EQ(b.Available(), 0);
}

TEST(CountedSemaphore, TimesOutAndWakesOnRelease) {
    CountedSemaphore sem(0, 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sem.Acquire(25).status, WaitStatus::Timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));

    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sem.Release();
    });
    EXPECT_EQ(sem.Acquire(platform::kWaitForever).status, WaitStatus::Signalled);
    releaser.join();
}

TEST(CountedSemaphore, NeverLetsMoreHoldersInThanUnits) {
    constexpr int kUnits = 3;
    CountedSemaphore sem(kUnits, kUnits);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ASSERT_EQ(sem.Acquire(platform::kWaitForever).status, WaitStatus::Signalled);
                const int now = ++inside;
                int seen = most.load();
                // On failure, compare_exchange_weak reloads `seen`, so the loop ends once the
                // stored value is at least `now`, whoever stored it; `most` thus keeps the highest
                // number of holders seen inside at once.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                --inside;
                sem.Release();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_LE(most.load(), kUnits);
    // Every acquire was matched by one release, so the count is back at its start.
    EXPECT_EQ(sem.Available(), kUnits);
}

}  // namespace
