#include "foundation/tick_manager.h"

#include "foundation/clock_time.h"
#include "platform/clock.h"
#include "tests/foundation/log_capture.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using zeltest::WaitFor;

using SteadyClock = std::chrono::steady_clock;

// One registered callback: counts its runs, notes the tick of each and can act from inside the callback.
struct Probe {
    std::atomic<int> runs{0};
    std::atomic<uint32_t> lastThread{0};
    std::mutex mutex;
    std::vector<uint32_t> ticks;
    std::vector<SteadyClock::time_point> realTimes;
    std::function<void()> action;

    std::vector<uint32_t> Ticks() {
        std::lock_guard lock(mutex);
        return ticks;
    }
};

uint32_t ThisThread() { return static_cast<uint32_t>(std::hash<std::thread::id>()(std::this_thread::get_id())); }

int32_t CountRun(void* rock) {
    auto* probe = static_cast<Probe*>(rock);
    {
        std::lock_guard lock(probe->mutex);
        probe->ticks.push_back(GetTickMs());
        probe->realTimes.push_back(SteadyClock::now());
    }
    probe->lastThread = ThisThread();
    if (probe->action) probe->action();
    ++probe->runs;
    return 0;
}

int32_t Noop(void*) { return 0; }

// Order in which callbacks and deferred calls ran.
struct Journal {
    std::vector<std::string> entries;
    void Note(std::string what) { entries.push_back(std::move(what)); }
};

struct Noted {
    Journal* journal;
    std::string name;
};

int32_t NoteCallback(void* rock) {
    auto* noted = static_cast<Noted*>(rock);
    noted->journal->Note(noted->name);
    return 0;
}

void NoteDeferred(void* argument) {
    auto* noted = static_cast<Noted*>(argument);
    noted->journal->Note(noted->name);
}

class TickManagerTest : public testing::Test {
protected:
    TickManagerTest() { clock.SetTickMs(100000); }

    void CaptureLog(TickManager& manager) {
        manager.GetLogger()->SetCallback(&zeltest::LogCapture::Callback, &capture);
    }

    platform::ManualClock clock;
    platform::ScopedClockSource use{clock};
    zeltest::LogCapture capture;
};

TEST_F(TickManagerTest, FreshRegistrationRunsAtOnceThenEveryIntervalFromThePassStart) {
    Probe probe;
    TickManager manager;
    ASSERT_EQ(manager.Register(&CountRun, &probe, 10), 0);

    struct Step {
        int64_t advanceMs;
        int64_t result;
        int runs;
    };
    const Step steps[] = {
        {0, 10, 1},   // a fresh registration runs at the first pass
        {4, 6, 1},
        {6, 10, 2},
        {25, 10, 3},  // 25 ms late: one run, and the next is due 10 ms after this pass, not made up
        {9, 1, 3},
        {1, 10, 4},
    };
    for (const Step& step : steps) {
        clock.AdvanceMs(step.advanceMs);
        EXPECT_EQ(manager.Tick(), step.result) << "at " << GetTickMs();
        EXPECT_EQ(probe.runs, step.runs) << "at " << GetTickMs();
    }
    EXPECT_EQ(probe.Ticks(), (std::vector<uint32_t>{100000, 100010, 100035, 100045}));
}

TEST_F(TickManagerTest, RegisteringAgainChangesTheIntervalAndIsDueAtOnce) {
    Probe probe;
    TickManager manager;
    manager.Register(&CountRun, &probe, 10);
    manager.Tick();
    clock.AdvanceMs(3);
    ASSERT_EQ(manager.Register(&CountRun, &probe, 30), 0);
    EXPECT_EQ(manager.Tick(), 30);
    EXPECT_EQ(probe.runs, 2);  // one entry: a second one would have run too
    clock.AdvanceMs(10);
    EXPECT_EQ(manager.Tick(), 20);
    EXPECT_EQ(probe.runs, 2);
    clock.AdvanceMs(20);
    manager.Tick();
    EXPECT_EQ(probe.Ticks(), (std::vector<uint32_t>{100000, 100003, 100033}));
}

TEST_F(TickManagerTest, PassResultIsTheWaitUntilTheEarliestDueTimeCappedAtOneSecond) {
    TickManager manager;
    EXPECT_EQ(manager.Tick(), -1);  // nothing registered

    Probe slow;
    manager.Register(&CountRun, &slow, 5000);
    EXPECT_EQ(manager.Tick(), 1000);
    EXPECT_EQ(slow.runs, 1);
    clock.AdvanceMs(4500);
    EXPECT_EQ(manager.Tick(), 500);

    // Overdue: it runs, and the result is the time to its next due.
    clock.AdvanceMs(700);
    Probe fast;
    manager.Register(&CountRun, &fast, 40);
    EXPECT_EQ(manager.Tick(), 40);
    EXPECT_EQ(slow.runs, 2);
    EXPECT_EQ(fast.runs, 1);

    manager.Unregister(&CountRun, &slow);
    manager.Unregister(&CountRun, &fast);
    EXPECT_EQ(manager.Tick(), -1);
}

TEST_F(TickManagerTest, ACallbackThatUnregistersItselfIsNotQueuedAgain) {
    Probe probe;
    TickManager manager;
    probe.action = [&] { EXPECT_EQ(manager.Unregister(&CountRun, &probe), 0); };
    manager.Register(&CountRun, &probe, 10);
    EXPECT_EQ(manager.Tick(), -1);
    for (int i = 0; i < 3; ++i) {
        clock.AdvanceMs(10);
        EXPECT_EQ(manager.Tick(), -1);
    }
    EXPECT_EQ(probe.runs, 1);
}

TEST_F(TickManagerTest, ACallbackThatRegistersItselfAgainKeepsRunningAtTheNewInterval) {
    Probe probe;
    TickManager manager;
    probe.action = [&] {
        if (probe.runs > 0) return;
        manager.Unregister(&CountRun, &probe);
        manager.Register(&CountRun, &probe, 50);
    };
    manager.Register(&CountRun, &probe, 10);
    EXPECT_EQ(manager.Tick(), 50);
    EXPECT_EQ(probe.runs, 1);  // the new entry waits for its interval, it does not run again in this pass
    clock.AdvanceMs(10);
    manager.Tick();
    EXPECT_EQ(probe.runs, 1);
    clock.AdvanceMs(40);
    manager.Tick();
    clock.AdvanceMs(50);
    manager.Tick();
    EXPECT_EQ(probe.Ticks(), (std::vector<uint32_t>{100000, 100050, 100100}));
}

TEST_F(TickManagerTest, ACallbackRegisteredFromInsideACallbackRunsInTheSamePass) {
    Probe first;
    Probe second;
    TickManager manager;
    first.action = [&] {
        if (first.runs == 0) manager.Register(&CountRun, &second, 20);
    };
    manager.Register(&CountRun, &first, 100);
    EXPECT_EQ(manager.Tick(), 20);
    EXPECT_EQ(first.runs, 1);
    EXPECT_EQ(second.runs, 1);
    clock.AdvanceMs(20);
    manager.Tick();
    EXPECT_EQ(second.Ticks(), (std::vector<uint32_t>{100000, 100020}));
    EXPECT_EQ(first.runs, 1);
}

TEST_F(TickManagerTest, IntervalZeroRunsOncePerPass) {
    Probe busy;
    Probe other;
    TickManager manager;
    manager.Register(&CountRun, &busy, 0);
    manager.Register(&CountRun, &other, 10);
    EXPECT_EQ(manager.Tick(), 0);
    EXPECT_EQ(busy.runs, 1);
    EXPECT_EQ(other.runs, 1);
    EXPECT_EQ(manager.Tick(), 0);
    EXPECT_EQ(busy.runs, 2);
    EXPECT_EQ(other.runs, 1);
}

TEST_F(TickManagerTest, TheClockRunningBackwardsTicksEverythingWithOneWarningEach) {
    struct Case {
        uint32_t from;
        uint32_t to;
    };
    // An ordinary step back, and the wrap of the 32-bit timer, which the widening shows as a step back.
    for (const Case c : {Case{100000, 50}, Case{0xFFFFFFF0u, 5}}) {
        SCOPED_TRACE(c.from);
        zeltest::LogCapture lines;
        clock.SetTickMs(c.from);
        Probe shortTick;
        Probe longTick;
        TickManager manager;
        manager.GetLogger()->SetCallback(&zeltest::LogCapture::Callback, &lines);
        manager.Register(&CountRun, &shortTick, 10);
        manager.Register(&CountRun, &longTick, 5000);
        manager.Tick();
        clock.AdvanceMs(3);
        manager.Tick();
        ASSERT_EQ(shortTick.runs, 1);

        clock.SetTickMs(c.to);
        manager.Tick();
        EXPECT_EQ(shortTick.runs, 2);
        EXPECT_EQ(longTick.runs, 2);
        EXPECT_EQ(lines.Count("Time ran backwards, ticking everything"), 2u);
        // From there on the schedule counts from the new reading.
        clock.AdvanceMs(10);
        manager.Tick();
        EXPECT_EQ(shortTick.runs, 3);
        EXPECT_EQ(longTick.runs, 2);
        EXPECT_EQ(lines.Count("Time ran backwards"), 2u);
    }
}

TEST_F(TickManagerTest, DeferredCallsRunAtThePassStartAndRightAfterTheCallbackThatAddedThem) {
    Journal journal;
    TickManager manager;
    Noted early{&journal, "early"};
    Noted late{&journal, "late"};
    Noted b{&journal, "B"};
    Probe a;
    a.action = [&] {
        journal.Note("A");
        manager.AddDeferredCall(&NoteDeferred, &late);
    };
    manager.Register(&CountRun, &a, 10);
    manager.Register(&NoteCallback, &b, 10);
    manager.AddDeferredCall(&NoteDeferred, &early);
    manager.Tick();

    ASSERT_EQ(journal.entries.size(), 4u);
    EXPECT_EQ(journal.entries.front(), "early");
    const auto at = std::find(journal.entries.begin(), journal.entries.end(), "A");
    ASSERT_NE(at, journal.entries.end());
    ASSERT_NE(at + 1, journal.entries.end());
    EXPECT_EQ(*(at + 1), "late");  // before the pass looks for B, whichever order A and B run in

    // Each deferred call ran once.
    clock.AdvanceMs(10);
    manager.Tick();
    EXPECT_EQ(std::count(journal.entries.begin(), journal.entries.end(), "late"), 2);
    EXPECT_EQ(std::count(journal.entries.begin(), journal.entries.end(), "early"), 1);
}

// A deferred call may wait for a game thread that registers a tick, as when it deletes an object whose lock that
// thread holds while registering: the call must not hold the manager's lock, or each waits for the other.
TEST_F(TickManagerTest, DeferredCallsRunWithoutTheManagersLock) {
    struct Owner {
        TickManager* manager;
        std::thread game;
        std::atomic<bool> registered{false};
        std::atomic<bool> sawIt{false};
    };
    TickManager manager;
    Owner owner{&manager, {}, {}, {}};
    manager.AddDeferredCall(
        [](void* argument) {
            auto* o = static_cast<Owner*>(argument);
            o->game = std::thread([o] {
                o->manager->Register(&Noop, o, 10);
                o->registered = true;
            });
            // Bounded and not joined here, so that a manager holding its lock fails the test instead of hanging.
            o->sawIt = WaitFor([o] { return o->registered.load(); });
        },
        &owner);
    manager.Tick();
    owner.game.join();
    EXPECT_TRUE(owner.sawIt);
    EXPECT_EQ(manager.Unregister(&Noop, &owner), 0);
}

TEST_F(TickManagerTest, NullCallbacksAndUnknownPairsAreRefused) {
    TickManager manager;
    int rock = 0;
    EXPECT_EQ(manager.Register(nullptr, &rock, 10), 1);
    EXPECT_EQ(manager.Unregister(nullptr, &rock), 1);
    EXPECT_EQ(manager.Unregister(&Noop, &rock), 1);
    EXPECT_EQ(manager.Tick(), -1);

    // The key is the pair: the same callback with another rock is another registration.
    int other = 0;
    EXPECT_EQ(manager.Register(&Noop, &rock, 10), 0);
    EXPECT_EQ(manager.Unregister(&Noop, &other), 1);
    EXPECT_EQ(manager.Unregister(&Noop, &rock), 0);
    EXPECT_EQ(manager.Unregister(&Noop, &rock), 1);
}

TEST_F(TickManagerTest, TracesShowWholePointers) {
    TickManager manager;
    manager.GetLogger()->SetLevel(DEBUG);
    CaptureLog(manager);
    // A rock above 32 bits: a trace that kept 32 bits would lose the leading digits.
    void* rock = reinterpret_cast<void*>(uintptr_t{0x123456789abc});
    manager.Register(&Noop, rock, 10);
    manager.Tick();
    EXPECT_EQ(capture.Count(", 0x123456789abc"), 1u);
    EXPECT_EQ(capture.Count("rock is 0x123456789abc"), 1u);
}

TEST_F(TickManagerTest, AutotickerRunsTheCallbacksOnItsOwnThreadOnceEnabled) {
    Probe probe;
    auto manager = std::make_unique<TickManager>();
    manager->EnableAutoticker();
    EXPECT_EQ(manager->Tick(), -1);  // enabled, even with nothing registered

    manager->Register(&CountRun, &probe, 10);
    ASSERT_TRUE(WaitFor([&] { return probe.runs >= 1; }));
    EXPECT_NE(probe.lastThread.load(), ThisThread());
    EXPECT_EQ(manager->Tick(), -1);

    // The clock stands still, so nothing is due however long the thread sleeps.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(probe.runs, 1);
    clock.AdvanceMs(10);
    ASSERT_TRUE(WaitFor([&] { return probe.runs >= 2; }));
    manager.reset();
    EXPECT_EQ(probe.Ticks(), (std::vector<uint32_t>{100000, 100010}));
}

TEST_F(TickManagerTest, AutotickerStartsWhenEnabledWithSomethingRegistered) {
    Probe probe;
    auto manager = std::make_unique<TickManager>();
    manager->Register(&CountRun, &probe, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(probe.runs, 0);  // not enabled: nothing ticks by itself
    manager->EnableAutoticker();
    ASSERT_TRUE(WaitFor([&] { return probe.runs >= 1; }));
    manager.reset();
}

TEST_F(TickManagerTest, DeferredCallsStillWaitingRunAtDestructionAfterTheAutotickerStopped) {
    // Never ticked: the waiting call runs on the destroying thread.
    {
        Journal journal;
        Noted deleted{&journal, "deleted"};
        {
            TickManager manager;
            manager.AddDeferredCall(&NoteDeferred, &deleted);
            EXPECT_TRUE(journal.entries.empty());
        }
        EXPECT_EQ(journal.entries, std::vector<std::string>{"deleted"});
    }

    // Ticking: after its first pass the thread sleeps a second of real time (the clock stands still), so a
    // call added then is left for the destructor, which runs it once the thread has stopped.
    Probe probe;
    std::atomic<int> deferredRuns{0};
    std::atomic<uint32_t> deferredThread{0};
    std::atomic<int> callbackRunsSeen{-1};
    struct Context {
        std::atomic<int>* runs;
        std::atomic<uint32_t>* thread;
        std::atomic<int>* seen;
        Probe* probe;
    } context{&deferredRuns, &deferredThread, &callbackRunsSeen, &probe};
    auto manager = std::make_unique<TickManager>();
    manager->Register(&CountRun, &probe, 5000);
    manager->EnableAutoticker();
    ASSERT_TRUE(WaitFor([&] { return probe.runs >= 1; }));
    // Ample time for the pass to finish after its callback and for the thread to fall asleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    manager->AddDeferredCall(
        [](void* argument) {
            auto* c = static_cast<Context*>(argument);
            ++*c->runs;
            *c->thread = ThisThread();
            *c->seen = c->probe->runs.load();
        },
        &context);
    manager.reset();
    EXPECT_EQ(deferredRuns, 1);
    EXPECT_EQ(deferredThread.load(), ThisThread());
    EXPECT_EQ(callbackRunsSeen, 1);
}

// On the real clock a 10 ms tick keeps its rhythm. The figures go to the log; only the progress is checked,
// as timing on a shared machine is not a property of the code.
TEST(TickManagerRealClock, TenMillisecondTickRhythmIsMeasured) {
    constexpr int kRuns = 60;
    Probe probe;
    auto manager = std::make_unique<TickManager>();
    manager->Register(&CountRun, &probe, 10);
    manager->EnableAutoticker();
    ASSERT_TRUE(WaitFor([&] { return probe.runs >= kRuns; }, std::chrono::seconds(20)));
    manager.reset();

    std::vector<SteadyClock::time_point> times;
    {
        std::lock_guard lock(probe.mutex);
        times = probe.realTimes;
    }
    double sum = 0;
    double shortest = 1e9;
    double longest = 0;
    for (size_t i = 1; i < times.size(); ++i) {
        const double ms = std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count();
        sum += ms;
        shortest = std::min(shortest, ms);
        longest = std::max(longest, ms);
    }
    const double mean = sum / static_cast<double>(times.size() - 1);
    std::printf("10 ms tick over %zu intervals: mean %.3f ms, shortest %.3f ms, longest %.3f ms\n",
                times.size() - 1, mean, shortest, longest);
    RecordProperty("mean_interval_us", static_cast<int>(mean * 1000));
    RecordProperty("longest_interval_us", static_cast<int>(longest * 1000));
}

}  // namespace

// Callbacks unregistered while the autoticker runs them: from other threads, from inside their own run, and
// churned by several threads at once. An unregistered callback runs at most once more (the run already in
// progress) and never after the deferred call that frees its rock; every pair is unregistered exactly once.
struct ChurnRock {
    TickManager* manager = nullptr;
    std::atomic<int> runs{0};
    std::atomic<bool> unregisterItself{false};
    std::atomic<int> unregisteredInside{0};
};

int32_t ChurnTick(void* rock) {
    auto* r = static_cast<ChurnRock*>(rock);
    ++r->runs;
    if (r->unregisterItself.exchange(false)) r->unregisteredInside += r->manager->Unregister(&ChurnTick, r) == 0;
    return 0;
}

TEST_F(TickManagerTest, UnregisteringWhileTheAutotickerRuns) {
    TickManager manager;
    // Interval 0 and a clock that stands still: the autoticker passes again and again.
    ChurnRock pacer;
    pacer.manager = &manager;
    manager.Register(&ChurnTick, &pacer, 0);
    manager.EnableAutoticker();
    ASSERT_TRUE(WaitFor([&] { return pacer.runs >= 1; }));
    // Waits until the autoticker has started two further passes.
    auto twoPasses = [&] {
        const int from = pacer.runs;
        return WaitFor([&] { return pacer.runs >= from + 2; });
    };

    constexpr int kThreads = 4;
    constexpr int kRounds = 150;
    constexpr int kShared = 8;
    std::vector<ChurnRock> shared(kShared);
    for (ChurnRock& r : shared) r.manager = &manager;
    std::atomic<int> sharedUnregistered{0};
    std::atomic<int> failures{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Pairs every thread registers and unregisters at once, without waiting for a run.
                ChurnRock& s = shared[(t + round) % kShared];
                manager.Register(&ChurnTick, &s, 0);
                sharedUnregistered += manager.Unregister(&ChurnTick, &shared[(t * 3 + round) % kShared]) == 0;

                // A rock of this thread's own, freed by a deferred call once unregistered.
                auto* own = new ChurnRock;
                own->manager = &manager;
                manager.Register(&ChurnTick, own, 0);
                if (!WaitFor([&] { return own->runs >= 1; })) ++failures;
                int unregistered = 0;
                if (round % 2 == 0) {
                    unregistered = manager.Unregister(&ChurnTick, own) == 0;
                } else {
                    own->unregisterItself = true;
                    if (!WaitFor([&] { return own->unregisteredInside >= 1; })) ++failures;
                    unregistered = own->unregisteredInside;
                    // A second unregistration finds nothing.
                    if (manager.Unregister(&ChurnTick, own) != 1) ++failures;
                }
                if (unregistered != 1) ++failures;
                const int runsThen = own->runs;
                if (!twoPasses()) ++failures;
                if (own->runs > runsThen + 1) ++failures;
                manager.AddDeferredCall([](void* rock) { delete static_cast<ChurnRock*>(rock); }, own);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);

    // Whatever is left of the shared pairs goes now; then none of them runs again.
    for (ChurnRock& r : shared) sharedUnregistered += manager.Unregister(&ChurnTick, &r) == 0;
    ASSERT_TRUE(twoPasses());
    std::vector<int> runs;
    for (ChurnRock& r : shared) runs.push_back(r.runs);
    ASSERT_TRUE(twoPasses());
    for (int i = 0; i < kShared; ++i) EXPECT_EQ(shared[i].runs, runs[i]) << i;
    // Unregistration found a pair only where one was registered.
    EXPECT_GT(sharedUnregistered, 0);
    EXPECT_LE(sharedUnregistered, kThreads * kRounds);
    EXPECT_EQ(manager.Unregister(&ChurnTick, &pacer), 0);
}
