// What a written line becomes: prefix, split lines, sequence numbers, rings and the length limit.
#include "foundation/logger.h"

#include "foundation/null_trace.h"
#include "platform/clock.h"
#include "tests/foundation/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// The manual clock is the time source for the fixture's lifetime, so every prefix reads the same
// time. Members are built in declaration order, so use exists before logger and even the logger's
// constructor lines see this clock.
class LoggerLines : public testing::Test {
protected:
    LoggerLines() {
        // 1234 seconds and 567000 microseconds show as 1234.567 in the prefix.
        clock.SetUnixTime(1234, 567000);
        // With no log size the rings keep no lines, and RecentLines would always be empty.
        logger.SetLogSize(1000);
    }
    platform::ManualClock clock;
    platform::ScopedClockSource use{clock};
    // DEBUG, no file, no forwarding, no callback, direct: the client's own logger.
    Logger logger{DEBUG, nullptr, false, nullptr, nullptr, true};
};

TEST_F(LoggerLines, PrefixCarriesTimeLevelAndTag) {
    logger.Warning("NetworkSocket::SetPort", "port %u", 5000u);
    const auto ring = logger.RecentLines(WARNING);
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_EQ(ring[0].text, "1234.567 WARNING [NetworkSocket::SetPort]: port 5000");

    // 5000 microseconds is 5 ms, printed as .005 after the seconds.
    clock.SetUnixTime(99, 5000);  // milliseconds are zero-padded in the prefix
    logger.Info("T", "x");
    EXPECT_EQ(logger.RecentLines(INFO).back().text, "99.005 INFO [T]: x");
}

TEST_F(LoggerLines, LevelsAndTheirPrefixNames) {
    struct Case {
        int32_t level;
        const char* name;
    };
    // FINE lets every level in the table through, so no case below is dropped.
    logger.SetLevel(FINE);
    // FINE has no prefix name of its own and is expected to print as ADVDEBUG.
    const Case cases[] = {{CRITICAL, "CRITICAL"}, {ERROR, "ERROR"}, {WARNING, "WARNING"}, {INFO, "INFO"},
                          {CONSOLE, "CONSOLE"},   {DEBUG, "DEBUG"}, {ADVDEBUG, "ADVDEBUG"}, {FINE, "ADVDEBUG"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        logger.Log(c.level, "Tag", "line");
        EXPECT_EQ(logger.RecentLines(c.level).back().text, std::string("1234.567 ") + c.name + " [Tag]: line");
    }
    // The convenience writers write at their fixed levels.
    logger.Critical("W", "c");
    logger.Error("W", "e");
    logger.Debug("W", "d");
    logger.Console("W", "o");
    EXPECT_EQ(logger.RecentLines(CRITICAL).back().text, "1234.567 CRITICAL [W]: c");
    EXPECT_EQ(logger.RecentLines(ERROR).back().text, "1234.567 ERROR [W]: e");
    EXPECT_EQ(logger.RecentLines(DEBUG).back().text, "1234.567 DEBUG [W]: d");
    EXPECT_EQ(logger.RecentLines(CONSOLE).back().text, "1234.567 CONSOLE [W]: o");

    // A negative level is written nowhere and leaves no ring behind.
    logger.Log(-1, "Tag", "never");
    EXPECT_TRUE(logger.RecentLines(-1).empty());

    // LogLevelName knows levels 0 to 8 and returns null past that, while LogLevelPrefixName still
    // gives ADVDEBUG for 12.
    EXPECT_STREQ(LogLevelName(0), "NOLOG");
    EXPECT_STREQ(LogLevelName(8), "FINE");
    EXPECT_EQ(LogLevelName(9), nullptr);
    EXPECT_STREQ(LogLevelPrefixName(12), "ADVDEBUG");
}

TEST_F(LoggerLines, SetLevelDropsHigherLevelsAndSaysSo) {
    logger.SetLevel(WARNING);
    logger.Info("T", "dropped");
    logger.Warning("T", "kept");
    EXPECT_EQ(logger.RecentLines(WARNING).size(), 1u);
    logger.SetLevel(FINE);
    // The level change is itself logged at INFO under the Logger tag, and FINE keeps it.
    EXPECT_EQ(logger.RecentLines(INFO).back().text, "1234.567 INFO [Logger]: Changed log level to FINE");
    // The INFO line sent while the level was WARNING left nothing in the ring.
    for (const auto& line : logger.RecentLines(INFO)) EXPECT_EQ(line.text.find("dropped"), std::string::npos);

    logger.SetLevel(-5);  // becomes CRITICAL
    logger.Error("T", "dropped too");
    logger.Critical("T", "still here");
    // ERROR is more verbose than CRITICAL, so after clamping it is dropped.
    EXPECT_TRUE(logger.RecentLines(ERROR).empty());
    EXPECT_EQ(logger.RecentLines(CRITICAL).size(), 1u);
}

TEST_F(LoggerLines, MultiLineMessagesShareOneSequenceNumber) {
    struct Case {
        const char* message;
        std::vector<std::string> entries;
    };
    const std::string p = "1234.567 INFO [T]: ";
    const Case cases[] = {
        {"a\nb", {p + "a", "b"}},
        {"x\n\n", {p + "x", ""}},  // only the last newline goes
        {"one\n", {p + "one"}},
        {"\n", {p}},
        {"1\n2\n3", {p + "1", "2", "3"}},
    };
    // Each message, however many lines it has, must take exactly one sequence number more than the
    // message before it.
    uint32_t lastSequence = 0;
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The ring is far below its 699-line limit here, so the new entries begin at index before.
        const size_t before = logger.RecentLines(INFO).size();
        // The message goes in as an argument, so it is never read as a format string.
        logger.Info("T", "%s", c.message);
        const auto ring = logger.RecentLines(INFO);
        ASSERT_EQ(ring.size(), before + c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(ring[before + i].text, c.entries[i]);
            // Continuation lines carry no prefix, but they share the first line's sequence number.
            EXPECT_EQ(ring[before + i].sequence, ring[before].sequence);
        }
        if (!first) {
            EXPECT_EQ(ring[before].sequence, lastSequence + 1);
        }
        lastSequence = ring[before].sequence;
        first = false;
    }
}

TEST_F(LoggerLines, SequenceNumbersRunAcrossLevels) {
    logger.Info("T", "a");
    logger.Error("T", "b");
    logger.Info("T", "c");
    const auto info = logger.RecentLines(INFO);
    const auto error = logger.RecentLines(ERROR);
    ASSERT_EQ(error.size(), 1u);
    // One counter serves all levels, so a, b and c take three numbers in a row even though b went
    // to another ring.
    const uint32_t a = info[info.size() - 2].sequence;
    EXPECT_EQ(error[0].sequence, a + 1);
    EXPECT_EQ(info.back().sequence, a + 2);
}

TEST_F(LoggerLines, EmptyMessagesVanish) {
    logger.Info("T", "before");
    const uint32_t before = logger.RecentLines(INFO).back().sequence;
    // An empty message is not stored and takes no sequence number.
    logger.Info("T", "%s", "");
    logger.Info("T", "after");
    const auto ring = logger.RecentLines(INFO);
    ASSERT_EQ(ring.size(), 2u);  // "Logger initialised" came before any ring existed
    EXPECT_EQ(ring.back().sequence, before + 1);  // the counter did not move for the empty one
}

TEST_F(LoggerLines, MessagesAreCutAt8191Characters) {
    const std::string p = "1234.567 INFO [T]: ";
    const struct {
        size_t length;
        size_t kept;
    } cases[] = {{8190, 8190}, {8191, 8191}, {8192, 8191}, {20000, 8191}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string message(c.length, 'm');
        logger.Info("T", "%s", message.c_str());
        EXPECT_EQ(logger.RecentLines(INFO).back().text, p + std::string(c.kept, 'm'));
    }
    // A newline past the limit is cut off with the rest, so nothing splits there.
    const std::string tail = std::string(8191, 'n') + "\nlost";
    logger.Info("T", "%s", tail.c_str());
    EXPECT_EQ(logger.RecentLines(INFO).back().text, p + std::string(8191, 'n'));
}

// One logger runs all cases in turn, so the count must depend only on the latest size, whether the
// size shrinks or grows. It includes a size of 0 and the largest uint32.
TEST(LoggerRings, LogSizeKeepsSevenTenths) {
    struct Case {
        uint32_t n;
        uint32_t kept;
    };
    const Case cases[] = {{1000, 699}, {10, 6}, {1, 0}, {0, 0}, {2, 1}, {100, 69}, {4294967295u, 3006477055u}};
    Logger logger{DEBUG, nullptr, false, nullptr, nullptr, true};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        logger.SetLogSize(c.n);
        EXPECT_EQ(logger.LinesKeptPerLevel(), c.kept);
    }
}

TEST(LoggerRings, TrimmedOnWriteAndWhenShrunk) {
    Logger logger{FINE, nullptr, false, nullptr, nullptr, true};
    logger.SetLogSize(10);  // keeps 6
    for (int i = 0; i < 20; ++i) {
        logger.Info("T", "%d", i);
        logger.Log(FINE, "T", "%d", i);
    }
    // Of the 20 INFO lines, only the newest 6, numbers 14 to 19, remain.
    auto info = logger.RecentLines(INFO);
    ASSERT_EQ(info.size(), 6u);
    EXPECT_NE(info.front().text.find("]: 14"), std::string::npos);  // oldest first
    EXPECT_NE(info.back().text.find("]: 19"), std::string::npos);
    for (size_t i = 1; i < info.size(); ++i) EXPECT_LT(info[i - 1].sequence, info[i].sequence);

    logger.SetLogSize(5);  // keeps 3: levels 1 to 7 shrink at once
    EXPECT_EQ(logger.RecentLines(INFO).size(), 3u);
    // Shrinking keeps the newest lines, so 17, 18 and 19 stay.
    EXPECT_NE(logger.RecentLines(INFO).front().text.find("]: 17"), std::string::npos);
    EXPECT_EQ(logger.RecentLines(FINE).size(), 6u);  // level 8 waits for its next line
    logger.Log(FINE, "T", "next");
    EXPECT_EQ(logger.RecentLines(FINE).size(), 3u);

    logger.SetLogSize(100);  // growing keeps what is there
    EXPECT_EQ(logger.RecentLines(INFO).size(), 3u);
}

TEST(LoggerRings, NoSinksAndNoRingsDropEverythingButConsole) {
    testing::internal::CaptureStdout();
    // The sockets' own logger: CRITICAL, nothing attached, no lines kept.
    Logger logger{CRITICAL, nullptr, false, nullptr, nullptr, true};
    logger.Warning("T", "dropped");
    logger.Critical("T", "dropped as well: nowhere to go");
    logger.Console("T", "shown %d", 1);
    // The console line printed without any prefix, even though the level is CRITICAL, while the
    // warning and the critical had no sink and printed nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown 1\n");

    // Dropped lines took no sequence number; the console line took one.
    logger.SetLogSize(10);
    logger.Critical("T", "kept");
    ASSERT_EQ(logger.RecentLines(CRITICAL).size(), 1u);
    EXPECT_EQ(logger.RecentLines(CRITICAL)[0].sequence, 1u);
    EXPECT_TRUE(logger.RecentLines(WARNING).empty());
}

// Six threads write two-line messages at INFO or DEBUG while another thread flips the level
// between DEBUG and FINE. Both levels stay admitted the whole time, so every message must arrive
// whole.
TEST(LoggerRings, ConcurrentWritersKeepRingAndSequenceOrder) {
    zeltest::LogCapture capture;
    Logger logger{DEBUG, nullptr, false, &zeltest::LogCapture::Callback, &capture, true};
    logger.SetLogSize(100000);
    constexpr int kThreads = 6;
    constexpr int kLines = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            // Odd threads write at INFO and even threads at DEBUG.
            for (int i = 0; i < kLines; ++i) logger.Log(t % 2 ? INFO : DEBUG, "W", "%d %d\nsecond", t, i);
        });
    }
    std::thread changer([&] {
        for (int i = 0; i < 50; ++i) logger.SetLevel(i % 2 ? DEBUG : FINE);
    });
    for (auto& w : writers) w.join();
    changer.join();

    std::vector<uint32_t> sequences;
    for (int32_t level : {INFO, DEBUG}) {
        const auto ring = logger.RecentLines(level);
        // Within one ring, sequence numbers never go down; they are only equal for the lines of
        // one message.
        for (size_t i = 1; i < ring.size(); ++i) EXPECT_LE(ring[i - 1].sequence, ring[i].sequence);
        for (size_t i = 0; i < ring.size(); ++i) {
            if (ring[i].text.find("[W]") == std::string::npos) continue;  // a level change
            // A [W] line must be followed at once by its own second line with the same number, so
            // no other writer's line came between them.
            ASSERT_LT(i + 1, ring.size());
            EXPECT_EQ(ring[i + 1].text, "second");
            EXPECT_EQ(ring[i + 1].sequence, ring[i].sequence);
            sequences.push_back(ring[i].sequence);
            ++i;
        }
    }
    // All 3000 messages must be found across the two rings, and each must also have reached the
    // callback.
    EXPECT_EQ(sequences.size(), size_t{kThreads} * kLines);
    EXPECT_EQ(capture.Count("[W]"), size_t{kThreads} * kLines);
}

// NullTrace formats nothing, yet an argument with a side effect still runs exactly once.
TEST(NullTrace, EvaluatesItsArgumentsOnly) {
    int evaluated = 0;
    NullTrace("%d %s", ++evaluated, "text");
    EXPECT_EQ(evaluated, 1);
}

}  // namespace
