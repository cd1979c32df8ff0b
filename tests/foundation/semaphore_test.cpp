#include "foundation/semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(SemaphoreImpl, UsableOnlyAfterInit) {
    SemaphoreImpl sem;
    EXPECT_FALSE(sem.AcquireShared());  // returns rather than waiting on nothing
    EXPECT_FALSE(sem.AcquireExclusive());
    EXPECT_FALSE(sem.ReleaseShared());
    EXPECT_FALSE(sem.Init(0));
    EXPECT_TRUE(sem.Init(3));
    EXPECT_FALSE(sem.Init(3));  // once only
}

TEST(SemaphoreImpl, SharedUnitsAndExclusiveRelease) {
    SemaphoreImpl sem;
    ASSERT_TRUE(sem.Init(3));
    EXPECT_FALSE(sem.ReleaseShared());  // all units are free: nothing to release
    EXPECT_TRUE(sem.AcquireShared());
    EXPECT_TRUE(sem.AcquireShared());
    EXPECT_TRUE(sem.AcquireShared());
    EXPECT_TRUE(sem.ReleaseShared());
    EXPECT_TRUE(sem.ReleaseShared());
    EXPECT_TRUE(sem.ReleaseShared());
    EXPECT_TRUE(sem.AcquireExclusive());
    EXPECT_TRUE(sem.ReleaseExclusive());
    EXPECT_FALSE(sem.ReleaseExclusive());
}

TEST(SemaphoreImpl, AllUnitsCanBeHeldSharedAtOnce) {
    constexpr int kUnits = 5;
    SemaphoreImpl sem;
    ASSERT_TRUE(sem.Init(kUnits));
    // Every thread holds a unit while it waits for the others: only possible with kUnits shared holders.
    std::barrier meet(kUnits);
    std::vector<std::thread> threads;
    for (int t = 0; t < kUnits; ++t) {
        threads.emplace_back([&] {
            sem.AcquireShared();
            meet.arrive_and_wait();
            sem.ReleaseShared();
        });
    }
    for (auto& t : threads) t.join();
}

thread_local bool t_exclusiveTaker = false;

// Counts the unit takes that AcquireExclusive makes through the interface.
class WatchedSemaphore : public SemaphoreImpl {
public:
    bool AcquireShared() override {
        if (t_exclusiveTaker) {
            ++exclusiveCalls;
            exclusiveCalls.notify_all();
        }
        return SemaphoreImpl::AcquireShared();
    }
    std::atomic<int> exclusiveCalls{0};
};

TEST(SemaphoreImpl, LateSharedTakersQueueBehindACollectingExclusiveTaker) {
    for (int round = 0; round < 20; ++round) {
        WatchedSemaphore sem;
        ASSERT_TRUE(sem.Init(2));
        sem.AcquireShared();  // this thread holds one unit
        std::atomic<bool> exclusiveGotAll{false};
        std::atomic<bool> lateCameAfter{false};
        std::thread exclusive([&] {
            t_exclusiveTaker = true;
            sem.AcquireExclusive();
            exclusiveGotAll = true;
            sem.ReleaseExclusive();
        });
        // The second call has begun: the free unit is taken and the taker now waits for the held one.
        for (int calls; (calls = sem.exclusiveCalls.load()) < 2;) sem.exclusiveCalls.wait(calls);
        std::thread late([&] {
            sem.AcquireShared();
            lateCameAfter = exclusiveGotAll.load();
            sem.ReleaseShared();
        });
        // Let the late taker reach its wait before the unit comes free (it must not win it).
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        sem.ReleaseShared();
        exclusive.join();
        late.join();
        EXPECT_TRUE(lateCameAfter.load());
    }
}

class SemaphoreStress : public testing::TestWithParam<int> {};

TEST_P(SemaphoreStress, ExclusiveTakerGathersAllUnitsAndIsNotStarved) {
    const int kUnits = GetParam();
    constexpr int kSharedThreads = 6;
    constexpr int kExclusiveRounds = 200;
    SemaphoreImpl sem;
    ASSERT_TRUE(sem.Init(kUnits));
    std::atomic<int> sharedInside{0};
    std::atomic<bool> exclusiveInside{false};
    std::atomic<bool> violation{false};
    std::atomic<bool> stop{false};
    std::atomic<long> sharedPasses{0};

    std::vector<std::thread> shared;
    for (int t = 0; t < kSharedThreads; ++t) {
        shared.emplace_back([&] {
            // Shared takers hammer the gate without pause for the whole run.
            while (!stop.load()) {
                sem.AcquireShared();
                ++sharedInside;
                if (exclusiveInside.load()) violation = true;
                ++sharedPasses;
                --sharedInside;
                sem.ReleaseShared();
            }
        });
    }
    int rounds = 0;
    for (; rounds < kExclusiveRounds; ++rounds) {
        // Shared takers are running and making progress each time the exclusive taker competes with them.
        const long seen = sharedPasses.load();
        while (sharedPasses.load() == seen) std::this_thread::yield();
        sem.AcquireExclusive();
        exclusiveInside = true;
        if (sharedInside.load() != 0) violation = true;
        exclusiveInside = false;
        sem.ReleaseExclusive();
    }
    stop = true;
    for (auto& t : shared) t.join();
    EXPECT_EQ(rounds, kExclusiveRounds);
    EXPECT_FALSE(violation.load());
    EXPECT_GE(sharedPasses.load(), kExclusiveRounds);
    // Everything went back: an exclusive take still succeeds and releases cleanly.
    EXPECT_TRUE(sem.AcquireExclusive());
    EXPECT_TRUE(sem.ReleaseExclusive());
}

// The logger's gate of 100 units, and a gate with fewer units than shared takers.
INSTANTIATE_TEST_SUITE_P(Units, SemaphoreStress, testing::Values(100, 3));

}  // namespace
