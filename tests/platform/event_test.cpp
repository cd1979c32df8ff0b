/*
 * Checks Event, whose Handle() is a pollable descriptor that reads as readable exactly while the
 * event is set. A manual-reset event stays set through waits until Reset. An auto-reset event
 * releases one wait per set state, and repeated sets before a wait count as one. WaitForAny polls
 * up to 64 handles, reports the lowest-indexed one that is signalled, and takes the signal of an
 * auto-reset event it reports. It also accepts any other readable descriptor.
 */
#include "platform/event.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using platform::Event;
using platform::ResetMode;
using platform::WaitStatus;

bool Readable(platform::NativeHandle fd) {
    // A zero timeout makes poll a non-blocking check of the descriptor's readable state.
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(Event, ManualResetHandleIsReadableWhileSet) {
    Event ev(ResetMode::Manual);
    ASSERT_TRUE(ev.IsValid());
    EXPECT_FALSE(Readable(ev.Handle()));
    EXPECT_EQ(ev.Wait(0).status, WaitStatus::Timeout);

    EXPECT_TRUE(ev.Set());
    EXPECT_TRUE(ev.Set());  // setting twice is still one set state
    EXPECT_TRUE(Readable(ev.Handle()));
    EXPECT_EQ(ev.Wait(0).status, WaitStatus::Signalled);
    EXPECT_EQ(ev.Wait(0).status, WaitStatus::Signalled);  // a wait leaves it set
    EXPECT_TRUE(Readable(ev.Handle()));

    EXPECT_TRUE(ev.Reset());  // drains however many times it was set
    EXPECT_FALSE(Readable(ev.Handle()));
    EXPECT_TRUE(ev.Reset());  // resetting a clear event is fine
    EXPECT_EQ(ev.Wait(0).status, WaitStatus::Timeout);

    Event initially(ResetMode::Manual, true);
    EXPECT_TRUE(Readable(initially.Handle()));
}

TEST(Event, AutoResetReleasesOneWaitPerSet) {
    Event ev(ResetMode::Auto);
    ev.Set();
    ev.Set();
    // Two sets before any wait still release only one wait below.
    EXPECT_TRUE(Readable(ev.Handle()));
    EXPECT_EQ(ev.Wait(0).status, WaitStatus::Signalled);
    EXPECT_FALSE(Readable(ev.Handle()));
    EXPECT_EQ(ev.Wait(0).status, WaitStatus::Timeout);
}

TEST(Event, AutoResetSetWakesExactlyOneOfSeveralWaiters) {
    Event ev(ResetMode::Auto);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            // The 2000 ms limit lets every thread end even if a set were lost, so join cannot
            // hang.
            if (ev.Wait(2000).status == WaitStatus::Signalled) ++woken;
        });
    }
    for (int round = 1; round <= 4; ++round) {
        ev.Set();
        // Each set lets exactly one more waiter through.
        while (woken.load() < round) std::this_thread::yield();
        // After the expected waiter wakes, the 5 ms pause gives any extra waiter time to slip
        // through before the count is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(woken.load(), round);
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 4);
}

TEST(Event, SetFromAnotherThreadEndsAnEndlessWait) {
    Event ev(ResetMode::Manual);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ev.Set();
    });
    EXPECT_EQ(ev.Wait(platform::kWaitForever).status, WaitStatus::Signalled);
    setter.join();
}

TEST(WaitForAny, ReportsTheLowestSignalledHandle) {
    std::vector<std::unique_ptr<Event>> events;
    std::vector<platform::NativeHandle> handles;
    for (int i = 0; i < 64; ++i) {
        // Even indices are manual-reset and odd ones auto-reset, so 63 and 7 below are auto-reset
        // and 40 is manual-reset.
        events.push_back(std::make_unique<Event>(i % 2 ? ResetMode::Auto : ResetMode::Manual));
        handles.push_back(events.back()->Handle());
    }
    auto r = platform::WaitForAny(handles.data(), handles.size(), 0);
    EXPECT_EQ(r.status, WaitStatus::Timeout);

    events[63]->Set();
    r = platform::WaitForAny(handles.data(), handles.size(), 0);
    ASSERT_EQ(r.status, WaitStatus::Signalled);
    EXPECT_EQ(r.index, 63u);
    // That was an auto-reset event: the wait took its signal.
    EXPECT_EQ(platform::WaitForAny(handles.data(), handles.size(), 0).status, WaitStatus::Timeout);

    events[40]->Set();
    events[7]->Set();
    // With 40 and 7 both set, the lower index, 7, is reported even though 40 was set first.
    r = platform::WaitForAny(handles.data(), handles.size(), 0);
    ASSERT_EQ(r.status, WaitStatus::Signalled);
    EXPECT_EQ(r.index, 7u);
    EXPECT_EQ(events[7]->Wait(0).status, WaitStatus::Timeout);  // auto-reset: taken
    r = platform::WaitForAny(handles.data(), handles.size(), 0);
    // With 7 taken, 40 is now the lowest signalled handle.
    EXPECT_EQ(r.index, 40u);
    r = platform::WaitForAny(handles.data(), handles.size(), 0);
    EXPECT_EQ(r.index, 40u);  // manual-reset: stays set
}

TEST(WaitForAny, TimesOutAfterTheLimit) {
    Event a(ResetMode::Manual);
    Event b(ResetMode::Auto);
    const platform::NativeHandle handles[] = {a.Handle(), b.Handle()};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::WaitForAny(handles, 2, 30).status, WaitStatus::Timeout);
    // With nothing set, the call returns only after the full 30 ms limit.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(WaitForAny, WakesWhenAnotherThreadSets) {
    Event a(ResetMode::Manual);
    Event b(ResetMode::Auto);
    const platform::NativeHandle handles[] = {a.Handle(), b.Handle()};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        b.Set();
    });
    const auto r = platform::WaitForAny(handles, 2, 5000);
    setter.join();
    ASSERT_EQ(r.status, WaitStatus::Signalled);
    EXPECT_EQ(r.index, 1u);
}

TEST(WaitForAny, FailsOnBadArguments) {
    Event ev(ResetMode::Manual, true);
    std::vector<platform::NativeHandle> many(65, ev.Handle());
    // A count of 0 fails even though the event is set.
    EXPECT_EQ(platform::WaitForAny(many.data(), 0, 0).status, WaitStatus::Failed);
    // 65 handles is one past the limit of 64 and fails, while exactly 64 succeeds because the
    // event was created set.
    EXPECT_EQ(platform::WaitForAny(many.data(), 65, 0).status, WaitStatus::Failed);
    EXPECT_EQ(platform::WaitForAny(nullptr, 1, 0).status, WaitStatus::Failed);
    EXPECT_EQ(platform::WaitForAny(many.data(), 64, 0).status, WaitStatus::Signalled);

    // A descriptor that is not open.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // With both ends closed, fds[0] is a number that names no open descriptor.
    close(fds[0]);
    close(fds[1]);
    const platform::NativeHandle closed[] = {ev.Handle(), fds[0]};
    EXPECT_EQ(platform::WaitForAny(closed, 2, 0).status, WaitStatus::Failed);
}

TEST(WaitForAny, OtherDescriptorsCountAsSignalledWhileReadable) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Event ev(ResetMode::Auto);
    const platform::NativeHandle handles[] = {ev.Handle(), fds[0]};
    EXPECT_EQ(platform::WaitForAny(handles, 2, 0).status, WaitStatus::Timeout);
    // One byte in the pipe makes the read end readable, and it stays so because nothing reads it.
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    const auto r = platform::WaitForAny(handles, 2, 0);
    EXPECT_EQ(r.status, WaitStatus::Signalled);
    EXPECT_EQ(r.index, 1u);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
