/*
 * Tests ByteResTime, a time kept as whole seconds plus a byte offset within one second of audio
 * for a given channel count, sample rate and sample size. It also tests PacingState, which uses
 * that time to hand out fixed-size input blocks as the test clock moves. SteppedClock drives the
 * millisecond clock that ByteResTime::Now reads, and each Paced tick calls FilterSkew and then
 * PaceInput. The pacing tests trace the bytes owed between lastTick and position, and skewCount
 * for clock jumps the filter ignores.
 */
#include "audio/fake/byte_res_time.h"
#include "audio/fake/pacing_state.h"
#include "tests/audio/device_fakes.h"

#include <gtest/gtest.h>

namespace {

// With 4-byte samples at 16000 Hz, one channel fills 64000 bytes a second. For example, 1999 ms
// gives 1 s and 999 × 64 = 63936 bytes, the largest 32-bit reading gives 4294967 s and 295 × 64 =
// 18880, and 2500 ms at six channels gives 500 × 64 × 6 = 192000.
TEST(ByteResTime, NowSplitsTheMillisecondClockIntoSecondsAndBytes) {
    struct Case {
        uint32_t ms;
        uint32_t channels;
        int64_t seconds;
        uint32_t bytes;
    } cases[] = {{1999, 1, 1, 63936}, {0, 1, 0, 0}, {1000, 2, 1, 0}, {4294967295u, 1, 4294967, 18880},
                 {2500, 6, 2, 192000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        zeltest::SteppedClock clock(c.ms);
        const ByteResTime now = ByteResTime::Now(4, 16000, c.channels);
        EXPECT_EQ(now.seconds, c.seconds);
        EXPECT_EQ(now.bytes_offset, c.bytes);
        EXPECT_EQ(now.one_sec_size, 64000u * c.channels);
    }
}

TEST(ByteResTime, ArithmeticKeepsValuesNormalised) {
    // Arguments are channels, rate, sample size, seconds and bytes. 70000 bytes exceed the
    // 64000-byte second, so 3 s 70000 becomes 4 s 6000.
    ByteResTime t(1, 16000, 4, 3, 70000);  // normalised at construction
    EXPECT_EQ(t.seconds, 4);
    EXPECT_EQ(t.bytes_offset, 6000u);
    // 4 s 6000 plus 188000 bytes is 4 s 194000, which carries three seconds into 7 s 2000.
    t.AddBytes(64000 * 2 + 60000);
    EXPECT_EQ(t.seconds, 7);
    EXPECT_EQ(t.bytes_offset, 2000u);
    // 2000 minus 3000 borrows one second: 6 s 63000.
    t.SubBytes(3000);
    EXPECT_EQ(t.seconds, 6);
    EXPECT_EQ(t.bytes_offset, 63000u);
    t.SubBytes(64000 * 6 + 63000);
    EXPECT_EQ(t.seconds, 0);
    EXPECT_EQ(t.bytes_offset, 0u);
    t.SetFromBytes(64000 * 7 + 5);
    EXPECT_EQ(t.seconds, 7);
    EXPECT_EQ(t.bytes_offset, 5u);

    ByteResTime a(1, 16000, 4, 10, 100), b(1, 16000, 4, 12, 50);
    // (10 − 12) × 64000 + (100 − 50) = -127950. Compare returns 1 when its first argument is the
    // earlier time and -1 when it is the later one.
    EXPECT_EQ(ByteResTime::DiffBytes(a, b), -2 * 64000 + 50);
    EXPECT_EQ(ByteResTime::Compare(a, b), 1);
    EXPECT_EQ(ByteResTime::Compare(b, a), -1);
    EXPECT_EQ(ByteResTime::Compare(a, a), 0);
    // 32000 of 64000 bytes is half a second.
    EXPECT_DOUBLE_EQ(ByteResTime(1, 16000, 4, 2, 32000).ToSeconds(), 2.5);
}

TEST(ByteResTime, MicrosecondFormsAndFormatChange) {
    ByteResTime latency(2, 16000, 4);
    // 20000 µs at two channels: 20 ms × 64 × 2 = 2560 bytes.
    latency.FromSecondsMicros(0, 20000);
    EXPECT_EQ(latency.bytes_offset, 20u * 64 * 2);  // latencyMs x 64 x channels
    ByteResTime t(1, 16000, 4, 9, 32000);
    int32_t seconds = 0;
    uint32_t micros = 0;
    t.ToSecondsMicros(&seconds, &micros);
    EXPECT_EQ(seconds, 9);
    EXPECT_EQ(micros, 500000u);
    // The half second is kept across the format change: at 384000 bytes a second it becomes 192000
    // bytes.
    t.ChangeFormat(2, 4, 48000);
    EXPECT_EQ(t.seconds, 9);
    EXPECT_EQ(t.bytes_offset, 192000u);
    EXPECT_NE(t.ToText().find("samples total: " + std::to_string(9LL * 384000 + 192000)), std::string::npos);
}

// Produces silence blocks into a counter through the input pacing, as the NULL device does.
struct Paced {
    zeltest::FakeRegistry registry;
    zeltest::SteppedClock clock{100000};
    PacingState pacing;
    int blocks = 0;

    Paced() { pacing.Start(); }
    int Tick() {
        const int before = blocks;
        // FilterSkew supplies the time to pace against, and PaceInput calls the producer once per
        // block it hands out.
        const ByteResTime now = pacing.FilterSkew("Test", "Name", "dev");
        pacing.PaceInput(now, "Test", "dev", [&](int32_t*) {
            ++blocks;
            return true;
        });
        return blocks - before;
    }
};

// One block is 1280 bytes, 20 ms at 64 bytes per ms. The ASSERT_LE holds every 10 ms tick to at
// most one block.
TEST(PacingState, TenMillisecondTicksDeliverFiftyBlocksASecond) {
    Paced p;
    int perTick[4] = {};
    for (int i = 0; i < 100; ++i) {
        p.clock.clock.AdvanceMs(10);
        const int n = p.Tick();
        ASSERT_LE(n, 1);
        if (i < 4) perTick[i] = n;
    }
    EXPECT_EQ(p.blocks, 49);  // the 50th block is owed until the next tick: at most 20 ms stays owed
    EXPECT_EQ(perTick[0] + perTick[1], 0);  // 20 ms owed is not yet more than a block
    EXPECT_EQ(perTick[2], 1);
    p.clock.clock.AdvanceMs(10);
    p.Tick();
    EXPECT_EQ(p.blocks, 50);
}

TEST(PacingState, PauseProducesWhatIsOwedKeepingTheRest) {
    Paced p;
    p.clock.clock.AdvanceMs(70);
    // 70 ms owed is 4480 bytes; three blocks take 3840 and leave 640 owed.
    EXPECT_EQ(p.Tick(), 3);
    EXPECT_EQ(ByteResTime::DiffBytes(p.pacing.lastTick, p.pacing.position), 640);  // 10 ms owed
}

// A 4000 ms step is beyond a second but within the five-second limit, so it yields a capped burst
// of five blocks and a warning, and at most one block's bytes stay owed.
TEST(PacingState, ForwardStepWithinTheSkewLimitGivesABoundedBurst) {
    Paced p;
    p.clock.clock.AdvanceMs(4000);
    EXPECT_EQ(p.Tick(), 5);
    const std::string warnings = p.registry.Logged(WARNING);
    EXPECT_NE(warnings.find("skipped"), std::string::npos);
    EXPECT_LE(ByteResTime::DiffBytes(p.pacing.lastTick, p.pacing.position), 1280);
    p.clock.clock.AdvanceMs(10);
    EXPECT_LE(p.Tick(), 1);
}

// How often the log text reports skipped blocks.
size_t SkipWarningCount(const std::string& text) {
    const std::string line = "Clock jumped ahead";
    size_t count = 0;
    // Searching again from at + 1 counts every occurrence, one per warning line.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
}

// A tick that comes late (a loaded machine) hands over every block it owes; only a clock that moved more
// than a second since the last tick counts as stepped, and gives a bounded burst with one warning.
TEST(PacingState, LateTicksDeliverEveryBlockAndOnlyAStepIsCapped) {
    struct Case {
        int64_t jumpMs;
        bool capped;
    } cases[] = {{210, false}, {1000, false}, {1010, true}, {5000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jumpMs);
        Paced p;
        for (int i = 0; i < 9; ++i) {
            p.clock.clock.AdvanceMs(10);
            p.Tick();
        }
        p.clock.clock.AdvanceMs(c.jumpMs);
        // The owed bytes are measured against Now before the tick, so the blocks delivered must
        // account exactly for the drop in owed bytes.
        const int64_t owedBefore = ByteResTime::DiffBytes(ByteResTime::Now(4, 16000, 1), p.pacing.position);
        const int delivered = p.Tick();
        const int64_t owedAfter = ByteResTime::DiffBytes(p.pacing.lastTick, p.pacing.position);
        EXPECT_LE(owedAfter, 1280);
        const std::string warnings = p.registry.Logged(WARNING);
        if (c.capped) {
            EXPECT_EQ(delivered, 5);
            EXPECT_EQ(SkipWarningCount(warnings), 1u) << warnings;
        } else {
            EXPECT_EQ(int64_t(delivered) * 1280, owedBefore - owedAfter);
            EXPECT_GE(delivered, c.jumpMs / 20 - 1);
            EXPECT_EQ(warnings, "");
        }
        // Regular ticks follow as before, with no further warning.
        for (int i = 0; i < 10; ++i) {
            p.clock.clock.AdvanceMs(10);
            EXPECT_LE(p.Tick(), 1);
        }
        EXPECT_EQ(p.registry.Logged(WARNING), warnings);
    }
}

// A jump of more than five seconds either way leaves position unmoved and only counts the skew.
// The error reports 6000 ms as 6000 × 64 = 384000 bytes. After the reset, 30 ms owed gives a
// single block.
TEST(PacingState, JumpsBeyondFiveSecondsAreIgnoredUntilTheHundredAndFirst) {
    for (int64_t jump : {6000, -6000}) {
        SCOPED_TRACE(jump);
        Paced p;
        p.clock.clock.AdvanceMs(jump);
        const ByteResTime before = p.pacing.position;
        for (int i = 0; i < 100; ++i) EXPECT_EQ(p.Tick(), 0);
        EXPECT_EQ(p.pacing.skewCount, 100);
        EXPECT_EQ(ByteResTime::DiffBytes(p.pacing.position, before), 0);
        EXPECT_EQ(p.Tick(), 0);  // the 101st resets the timers: no burst follows
        EXPECT_EQ(p.pacing.skewCount, 0);
        EXPECT_EQ(ByteResTime::DiffBytes(p.pacing.position, ByteResTime::Now(4, 16000, 1)), 0);
        const std::string errors = p.registry.Logged(ERROR);
        EXPECT_NE(errors.find("TIME SKEW DETECTED! Difference: Time difference: 384000 Name: dev"), std::string::npos);
        EXPECT_NE(errors.find("MULTIPLE TIME SKEWS DETECTED! Resetting timers. Name: dev"), std::string::npos);
        p.clock.clock.AdvanceMs(30);
        EXPECT_EQ(p.Tick(), 1);
    }
}

TEST(PacingState, ClockWrapIsSeenAsALargeJump) {
    zeltest::FakeRegistry registry;
    zeltest::SteppedClock clock(4294967295u - 5);
    PacingState pacing;
    pacing.Start();
    clock.clock.AdvanceMs(20);  // wraps to 14 ms
    pacing.FilterSkew("Test", "Name", "dev");
    // A count of 1 shows the wrapped reading is treated as a jump beyond the limit rather than as
    // a 20 ms step.
    EXPECT_EQ(pacing.skewCount, 1);
}

}  // namespace
