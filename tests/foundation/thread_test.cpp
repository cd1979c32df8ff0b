/*
 * Checks ThreadImpl, which runs a procedure on its own thread with a pointer back to the object,
 * passing the Start argument through GetArgument and a cooperative stop flag through RequestStop.
 * Join and Kill return 0, Kill leaves a thread that ignores the flag detached with a warning, and
 * SetPriority maps levels to nice values. Log lines are captured so tests can count them.
 */
#include "foundation/thread.h"

#include "foundation/logger.h"
#include "tests/foundation/log_capture.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

struct Work {
    std::atomic<int> passes{0};
    std::atomic<bool> sawArgument{false};
};

// Records that the argument arrived, then counts 1 ms passes until a stop is requested; it never
// returns by itself.
void PollUntilStopped(ThreadImpl* thread) {
    auto* work = static_cast<Work*>(thread->GetArgument());
    work->sawArgument = true;
    while (!thread->StopRequested()) {
        ++work->passes;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ReturnAtOnce(ThreadImpl*) {}

class ThreadTest : public testing::Test {
protected:
    zeltest::LogCapture capture;
    // Sends this logger's lines to capture, where the tests count them.
    Logger logger{DEBUG, nullptr, false, &zeltest::LogCapture::Callback, &capture, true};
};

TEST_F(ThreadTest, ProcedureRunsWithItsArgumentUntilAskedToStop) {
    Work work;
    ThreadImpl thread(&PollUntilStopped, &logger);
    ASSERT_TRUE(thread.Start(&work));
    EXPECT_NE(thread.GetThreadId(), 0u);
    while (work.passes.load() < 3) std::this_thread::yield();
    EXPECT_TRUE(work.sawArgument.load());
    EXPECT_FALSE(thread.Start(&work));  // still running: no second thread
    thread.RequestStop();
    EXPECT_EQ(thread.Join(), 0u);
    // Joined: the object can start again.
    ASSERT_TRUE(thread.Start(&work));
    thread.RequestStop();
    EXPECT_EQ(thread.Join(), 0u);
}

TEST_F(ThreadTest, JoinOnAReturnedThreadSleepsOnceAndGivesZero) {
    ThreadImpl thread(&ReturnAtOnce, &logger);
    ASSERT_TRUE(thread.Start(nullptr));
    // Gives the procedure time to return, so Join meets a finished thread and still takes at least
    // 10 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = Clock::now();
    EXPECT_EQ(thread.Join(), 0u);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(10));
}

TEST_F(ThreadTest, JoinWithoutARunningThreadReturnsAtOnce) {
    ThreadImpl never(&ReturnAtOnce, &logger);
    EXPECT_EQ(never.Join(), 0u);
    EXPECT_EQ(never.Kill(), 0u);

    ThreadImpl joined(&ReturnAtOnce, &logger);
    ASSERT_TRUE(joined.Start(nullptr));
    joined.Join();
    EXPECT_EQ(joined.Join(), 0u);  // a second join has nothing to wait for
}

TEST_F(ThreadTest, FailedCreationIsReportedAndJoinDoesNotWait) {
    Work work;
    ThreadImpl thread(&PollUntilStopped, &logger);
    // The switch is static, so it is cleared straight after the one Start it should affect, before
    // anything else starts a thread.
    ThreadImpl::SimulateStartFailure(true);
    const bool started = thread.Start(&work);
    ThreadImpl::SimulateStartFailure(false);
    EXPECT_FALSE(started);
    EXPECT_EQ(capture.Count("ERROR [ThreadImpl::Start]: Failed to create thread"), 1u);
    EXPECT_EQ(thread.Join(), 0u);  // returns although nothing was ever joined
    EXPECT_FALSE(thread.SetPriority(2));
    EXPECT_FALSE(work.sawArgument.load());

    ASSERT_TRUE(thread.Start(&work));  // the system agrees now
    thread.RequestStop();
    thread.Join();
    EXPECT_TRUE(work.sawArgument.load());
}

TEST_F(ThreadTest, KillStopsACooperativeThread) {
    Work work;
    ThreadImpl thread(&PollUntilStopped, &logger);
    ASSERT_TRUE(thread.Start(&work));
    // PollUntilStopped sees the stop within about a millisecond, so Kill returns without logging
    // the detach warning.
    EXPECT_EQ(thread.Kill(), 0u);
    EXPECT_EQ(capture.Count("WARNING"), 0u);
    EXPECT_EQ(thread.Join(), 0u);
}

std::atomic<bool> g_releaseStubborn{false};
std::atomic<bool> g_stubbornDone{false};

// Ignores the stop flag and never touches its thread object.
void Stubborn(ThreadImpl*) {
    while (!g_releaseStubborn.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    g_stubbornDone = true;
}

TEST_F(ThreadTest, KillLeavesAStubbornThreadDetachedAndWarns) {
    ThreadImpl thread(&Stubborn, &logger);
    ASSERT_TRUE(thread.Start(nullptr));
    const auto start = Clock::now();
    EXPECT_EQ(thread.Kill(), 0u);
    // Kill gives up only after waiting its full kKillWaitMs.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(ThreadImpl::kKillWaitMs));
    EXPECT_EQ(capture.Count("WARNING [ThreadImpl::Kill]: Thread "), 1u);
    EXPECT_EQ(capture.Count("left running detached"), 1u);
    EXPECT_EQ(thread.Join(), 0u);  // nothing left to join
    // Lets the detached thread finish and waits for it, so it does not keep running into later
    // tests.
    g_releaseStubborn = true;
    while (!g_stubbornDone.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct PriorityCase {
    int32_t level;
    int nice;
};

TEST_F(ThreadTest, PriorityLevelsAreBestEffort) {
    // Levels 0 to 5 give 10, 5, 0, -5, -10 and -20; level 6 also gives -20, while 7 and -1 fall
    // back to 0.
    const PriorityCase cases[] = {{0, 10}, {1, 5}, {2, 0}, {3, -5}, {4, -10}, {5, -20}, {6, -20}, {7, 0}, {-1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(ThreadImpl::NiceForLevel(c.level), c.nice);
        Work work;
        ThreadImpl thread(&PollUntilStopped, &logger);
        ASSERT_TRUE(thread.Start(&work));
        const size_t refusedBefore = capture.Count("DEBUG [ThreadImpl::SetPriority]: Priority level");
        if (thread.SetPriority(c.level)) {
            // getpriority can return -1 as a real value, so errno is cleared to tell that apart
            // from an error; on Linux a thread id with PRIO_PROCESS reads that thread's nice
            // value.
            errno = 0;
            EXPECT_EQ(getpriority(PRIO_PROCESS, thread.GetThreadId()), c.nice);
        } else {
            // Only a raise above normal may be refused, and the refusal is logged, not an error.
            EXPECT_LT(c.nice, 0);
            EXPECT_EQ(capture.Count("DEBUG [ThreadImpl::SetPriority]: Priority level"), refusedBefore + 1);
        }
        thread.RequestStop();
        thread.Join();
    }
}

}  // namespace
