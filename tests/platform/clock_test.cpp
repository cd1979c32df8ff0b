/*
 * Checks the clock layer two ways: SystemClock readings are compared against CLOCK_MONOTONIC and
 * time(), and a ManualClock is installed with ScopedClockSource so the free functions in platform
 * read it. While a ManualClock is installed, AdvanceMs moves its tick, perf counter and wall time
 * together, in either direction. When a scope ends, the clock that was current before it is back
 * in place, so scopes nest like a stack.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <time.h>

#include <chrono>

namespace {

// Whole seconds times 1000 plus nanoseconds divided by 1,000,000, truncated; done in 64 bits so
// nothing overflows before the caller cuts the result to 32 bits.
uint64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

TEST(SystemClock, ReadingsFollowTheSystemClocks) {
    platform::SystemClock clock;
    // The tick is CLOCK_MONOTONIC in milliseconds, cut to 32 bits.
    const uint32_t expected = static_cast<uint32_t>(MonotonicMs());
    // The subtraction is done in uint32_t, so a tick that wrapped between the two readings still
    // gives a small difference; a tick earlier than the reference wraps to a huge value and fails.
    EXPECT_LE(static_cast<uint32_t>(clock.TickMs() - expected), 50u);

    // UTC in 100 ns units since 1601 agrees with time().
    const int64_t now = time(nullptr);
    // Subtracting the 1601-based epoch and dividing by 10,000,000 hundred-nanosecond units gives
    // Unix seconds; the tolerance of 1 covers a second boundary falling between the readings.
    const int64_t utcSeconds = int64_t((clock.UtcFileTime() - platform::kFileTimeUnixEpoch) / 10000000);
    EXPECT_LE(std::abs(utcSeconds - now), 1);
    EXPECT_LE(std::abs(clock.WallSeconds() - now), 1);

    EXPECT_EQ(clock.PerfFrequency(), 1000000000);
    const int64_t a = clock.PerfCounter();
    const int64_t b = clock.PerfCounter();
    EXPECT_LE(a, b);
}

TEST(ClockSeam, ManualClockIsInstalledForAScopeAndSteppedByHand) {
    platform::ManualClock manual;
    {
        platform::ScopedClockSource use(manual);
        EXPECT_EQ(&platform::CurrentClock(), &manual);
        manual.SetUnixTime(1234, 567000);
        manual.SetTickMs(5000);
        manual.SetPerfCounter(7000000000);

        EXPECT_EQ(platform::TickMs(), 5000u);
        EXPECT_EQ(platform::PerfCounter(), 7000000000);
        EXPECT_EQ(platform::PerfFrequency(), 1000000000);
        // 1234 s plus 567000 µs is 1234.567 s, which is 12345670000 units of 100 ns.
        EXPECT_EQ(platform::UtcFileTime(), platform::kFileTimeUnixEpoch + 12345670000ULL);
        EXPECT_EQ(platform::WallSeconds(), 1234);

        manual.AdvanceMs(500);
        EXPECT_EQ(platform::TickMs(), 5500u);
        // 500 ms adds 500,000,000 counts at a frequency of 1e9, and wall time goes from 1234.567 s
        // to 1235.067 s.
        EXPECT_EQ(platform::PerfCounter(), 7500000000);
        EXPECT_EQ(platform::WallSeconds(), 1235);

        // Backwards, past a whole second of wall-clock time.
        manual.AdvanceMs(-2000);
        EXPECT_EQ(platform::TickMs(), 3500u);
        EXPECT_EQ(platform::PerfCounter(), 5500000000);
        // 1235.067 s minus 2 s is 1233.067 s, which is 12330670000 units of 100 ns.
        EXPECT_EQ(platform::UtcFileTime(), platform::kFileTimeUnixEpoch + 12330670000ULL);
        EXPECT_EQ(platform::WallSeconds(), 1233);
    }
    EXPECT_NE(&platform::CurrentClock(), &manual);
}

TEST(ClockSeam, TickWrapsAt32BitsBothWays) {
    platform::ManualClock manual;
    platform::ScopedClockSource use(manual);
    // 0xFFFFFFF0 plus 0x20 is 0x100000010, which cut to 32 bits is 0x10; stepping back by 0x20
    // wraps the other way.
    manual.SetTickMs(0xFFFFFFF0u);
    manual.AdvanceMs(0x20);
    EXPECT_EQ(platform::TickMs(), 0x10u);
    manual.AdvanceMs(-0x20);
    EXPECT_EQ(platform::TickMs(), 0xFFFFFFF0u);
}

TEST(ClockSeam, WallSecondsBeforeTheEpochRoundDown) {
    platform::ManualClock manual;
    manual.SetUnixTime(-2, 500000);  // 1969-12-31 23:59:58.5
    // -2 s plus 0.5 s is -1.5 s, which rounds down to -2 rather than truncating toward zero to -1.
    EXPECT_EQ(manual.WallSeconds(), -2);
    manual.SetUnixTime(0, 0);
    manual.AdvanceMs(-1);
    // One millisecond before the epoch is -0.001 s, which rounds down to -1.
    EXPECT_EQ(manual.WallSeconds(), -1);
}

TEST(ClockSeam, NestedScopesRestoreInOrder) {
    platform::ManualClock outer;
    platform::ManualClock inner;
    outer.SetTickMs(1);
    inner.SetTickMs(2);
    platform::ScopedClockSource useOuter(outer);
    {
        platform::ScopedClockSource useInner(inner);
        EXPECT_EQ(platform::TickMs(), 2u);
    }
    EXPECT_EQ(platform::TickMs(), 1u);
}

TEST(Sleep, TakesRealTimeWhateverTheInstalledClock) {
    platform::ManualClock manual;
    platform::ScopedClockSource use(manual);
    const auto start = std::chrono::steady_clock::now();
    platform::SleepMs(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    platform::SleepMs(0);  // a yield; returns
    // The sleep leaves the installed manual tick where it was, still at its unset value of 0.
    EXPECT_EQ(platform::TickMs(), 0u);
}

}  // namespace
