/*
 * Checks the clock-derived time helpers against a clock the test controls. The fixture installs a
 * ManualClock as the active clock source for each test. Each test sets that clock's tick, perf
 * counter or Unix time, then reads the value back through the helper under test. The last test
 * installs its own ClockSource for one scope to reach the low-frequency case.
 */
#include "foundation/clock_time.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

class ClockTimeTest : public testing::Test {
protected:
    platform::ManualClock clock;
    // Declared after clock because members are built in declaration order, so clock exists before
    // this scoped source refers to it.
    platform::ScopedClockSource use{clock};
};

TEST_F(ClockTimeTest, TicksAsTimeValue) {
    TimeValue t;
    clock.SetTickMs(123456);
    // 123456 ms splits into 123 s plus 456 ms, reported as 456000 µs.
    EXPECT_EQ(TimeNowFromTicks(&t), 0);
    EXPECT_EQ(t.tv_sec, 123);
    EXPECT_EQ(t.tv_usec, 456000);
    // The largest 32-bit tick count gives 4294967 s and 295000 µs, so this conversion reads the
    // tick as unsigned.
    clock.SetTickMs(0xFFFFFFFFu);
    TimeNowFromTicks(&t);
    EXPECT_EQ(t.tv_sec, 4294967);
    EXPECT_EQ(t.tv_usec, 295000);
}

TEST_F(ClockTimeTest, TickMsAndItsSignExtension) {
    clock.SetTickMs(0x7FFFFFFFu);
    EXPECT_EQ(GetTickMs(), 0x7FFFFFFFu);
    EXPECT_EQ(GetTickMs64(), 2147483647);
    clock.AdvanceMs(1);
    EXPECT_EQ(GetTickMs(), 0x80000000u);
    // The 64-bit form sign-extends the 32-bit count, so 0x80000000 reads as -2147483648 and
    // 0xFFFFFFFF as -1.
    EXPECT_EQ(GetTickMs64(), -2147483648LL);
    clock.SetTickMs(0xFFFFFFFFu);
    EXPECT_EQ(GetTickMs64(), -1);
}

TEST_F(ClockTimeTest, SystemTimeSince1970) {
    TimeValue t;
    clock.SetUnixTime(1234, 567891);
    EXPECT_EQ(TimeNowFromSystemTime(&t), 0);
    EXPECT_EQ(t.tv_sec, 1234);
    EXPECT_EQ(t.tv_usec, 567891);
    clock.SetUnixTime(1700000000, 5);
    TimeNowFromSystemTime(&t);
    EXPECT_EQ(t.tv_sec, 1700000000);
    EXPECT_EQ(t.tv_usec, 5);
}

TEST_F(ClockTimeTest, PerfCounterInMilliseconds) {
    clock.SetPerfCounter(7500999999);
    // The count is divided down and the remainder is dropped, not rounded.
    EXPECT_EQ(GetPerfCounterMs(), 7500);
}

// A counter slower than 1 kHz: the divisor is raised to 1.
class SlowCounter final : public platform::ClockSource {
public:
    uint32_t TickMs() override { return 0; }
    int64_t PerfCounter() override { return 4321; }
    int64_t PerfFrequency() override { return 500; }
    uint64_t UtcFileTime() override { return platform::kFileTimeUnixEpoch; }
    int64_t WallSeconds() override { return 0; }
};

TEST(ClockTime, PerfDivisorIsAtLeastOne) {
    SlowCounter slow;
    platform::ScopedClockSource use(slow);
    // A frequency of 500 gives 500 / 1000 = 0, which is raised to 1, so the 4321 counts come back
    // unchanged.
    EXPECT_EQ(GetPerfCounterMs(), 4321);
}

}  // namespace
