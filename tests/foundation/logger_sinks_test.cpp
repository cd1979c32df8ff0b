// Where lines go: console streams, log file, direct and queued callbacks.
#include "foundation/logger.h"

#include "platform/clock.h"
#include "tests/foundation/log_capture.h"
#include "tests/support/external_tool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

class LoggerSinks : public testing::Test {
protected:
    LoggerSinks() { clock.SetUnixTime(1234, 5000); }  // 1234.005
    platform::ManualClock clock;
    platform::ScopedClockSource use{clock};
};

// While the console is not suppressed, a Console line always goes to stdout without a prefix.
// Other lines go there only while forwarding is on, and only if the level admits them.
TEST_F(LoggerSinks, ConsoleRulesWhileNotSuppressed) {
    Logger logger{INFO, nullptr, false, nullptr, nullptr, true};
    CaptureStdout();
    CaptureStderr();
    logger.Info("T", "not forwarded");
    logger.Console("T", "bare\ntwo lines");
    // Switching forwarding on or off is logged at INFO, so both switches show in the output.
    logger.SetForwardToStdout(true);
    logger.Info("T", "info");
    logger.Warning("T", "warning");
    logger.Error("T", "error\nsecond");
    logger.Critical("T", "critical");
    logger.Console("T", "bare again");  // forwarded or not, a console line stays bare
    // DEBUG is above INFO, so this prints nothing.
    logger.Debug("T", "above the level");
    logger.SetForwardToStdout(false);
    logger.Info("T", "quiet again");
    const std::string out = GetCapturedStdout();
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(out,
              "bare\ntwo lines\n"
              "1234.005 INFO [Logger]: Forwarding log messages to StdOut\n"
              "1234.005 INFO [T]: info\n"
              "1234.005 WARNING [T]: warning\n"
              "bare again\n"
              "1234.005 INFO [Logger]: Not forwarding log messages to StdOut\n");
    // ERROR and CRITICAL go to stderr instead of stdout. Unlike in the rings, each line of a split
    // message gets the full prefix here.
    EXPECT_EQ(err,
              "1234.005 ERROR [T]: error\n1234.005 ERROR [T]: second\n"
              "1234.005 CRITICAL [T]: critical\n");
}

// Runs in a child process: the suppression flag is process-wide and never cleared.
void WriteWhileSuppressed() {
    // The third argument turns forwarding to stdout on, yet nothing may print once the console is
    // suppressed.
    Logger logger{DEBUG, nullptr, true, nullptr, nullptr, true};
    logger.SetLogSize(1000);
    Logger::SuppressConsole();
    CaptureStdout();
    logger.Info("T", "forwarded, but suppressed");
    logger.Error("T", "error, suppressed");
    logger.Console("T", "console, suppressed");
    logger.SetLevel(WARNING);
    // At level WARNING this line is dropped, which leaves a single CONSOLE line in the ring.
    logger.Console("T", "console above the level");
    const std::string out = GetCapturedStdout();
    // A console line now obeys the level like any other.
    const bool ok = out.empty() && logger.RecentLines(CONSOLE).size() == 1;
    // The child's verdict goes to stderr, where EXPECT_EXIT matches it against the expected text.
    fprintf(stderr, ok ? "suppressed-ok" : "suppressed-bad [%s]", out.c_str());
    std::exit(ok ? 0 : 1);
}

TEST_F(LoggerSinks, SuppressedConsolePrintsNothing) {
    // The threadsafe style starts the child as a fresh run of the test binary, so suppression
    // never reaches the parent process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(WriteWhileSuppressed(), testing::ExitedWithCode(0), "suppressed-ok");
}

TEST_F(LoggerSinks, LogFileLines) {
    zeltest::TempDir dir;
    const std::string path = dir.file("a.log");
    // Opening the file writes the logger's own opening lines into it before Logger initialised.
    Logger logger{INFO, path.c_str(), false, nullptr, nullptr, true};
    logger.Info("T", "a\nb");
    logger.Debug("T", "above the level");
    // Closing writes a last line to the file, and nothing written after it reaches the file.
    logger.SetLogFile(nullptr);
    logger.Info("T", "after closing");
    EXPECT_EQ(zeltest::ReadFile(path),
              "1234.5 NOLOG [Logger]: opening log file " + path + "\n"
              "1234.005 INFO [Logger]: Logging to " + path + " started\n"
              "1234.005 INFO [Logger]: Logger initialised\n"
              "1234.005 INFO [T]: a\n1234.005 INFO [T]: b\n"
              "1234.5 NOLOG [Logger]: Closing logfile\n");

    // Lines about the file reach the rings even when no file takes them.
    logger.SetLogSize(100);
    logger.SetLogFile(nullptr);
    EXPECT_EQ(logger.RecentLines(INFO).back().text, "1234.005 INFO [Logger]: Log file set to NULL");

    // Reopening truncates.
    logger.SetLogFile(path.c_str());
    logger.Warning("T", "fresh");
    // Only lines since the reopen are present, so the earlier contents are gone.
    EXPECT_EQ(zeltest::ReadFile(path),
              "1234.5 NOLOG [Logger]: opening log file " + path + "\n"
              "1234.005 INFO [Logger]: Logging to " + path + " started\n"
              "1234.005 WARNING [T]: fresh\n");

    // A file that cannot be opened leaves the logger without one.
    const std::string bad = dir.file("missing/dir/x.log");
    logger.SetLogFile(bad.c_str());
    // The failure is logged at CRITICAL, with the path written straight after the colon.
    EXPECT_EQ(logger.RecentLines(CRITICAL).back().text, "1234.005 CRITICAL [Logger]: Failed to open logfile:" + bad);
    logger.Info("T", "goes nowhere");
    logger.SetLogFile(nullptr);
    EXPECT_EQ(logger.RecentLines(INFO).back().text, "1234.005 INFO [Logger]: Log file set to NULL");
}

TEST_F(LoggerSinks, DirectCallbackRunsOnTheWritingThread) {
    struct Seen {
        std::thread::id thread;
        std::string text;
        int32_t level = -1;
    } seen;
    // A lambda with no captures converts to the plain function pointer that the logger takes.
    auto callback = [](int32_t level, const char* text, void* user) {
        auto* s = static_cast<Seen*>(user);
        s->thread = std::this_thread::get_id();
        s->text = text;
        s->level = level;
    };
    Logger logger{DEBUG, nullptr, false, callback, &seen, true};
    // The constructor has already run the callback with its own initialised line.
    EXPECT_EQ(seen.text, "1234.005 INFO [Logger]: Logger initialised");
    std::thread writer([&] { logger.Warning("T", "x\ny"); });
    const auto writerId = writer.get_id();
    writer.join();
    EXPECT_EQ(seen.thread, writerId);
    EXPECT_EQ(seen.level, WARNING);
    // The callback gets the whole message in one call, both lines with their prefix and joined by
    // a newline, at the message's level.
    EXPECT_EQ(seen.text, "1234.005 WARNING [T]: x\n1234.005 WARNING [T]: y");
    // A direct callback never leaves lines queued.
    EXPECT_FALSE(logger.HasQueuedLines());
}

TEST_F(LoggerSinks, QueuedCallbackWaitsForFlushAndIsCapped) {
    zeltest::LogCapture capture;
    // A client engine's logger: CRITICAL, queued.
    Logger logger{CRITICAL, nullptr, false, &zeltest::LogCapture::Callback, &capture, false};
    EXPECT_FALSE(logger.HasQueuedLines());
    logger.Critical("T", "one");
    logger.Critical("T", "two");
    // ERROR is above CRITICAL, so it is neither queued nor delivered.
    logger.Error("T", "above the level");
    EXPECT_TRUE(logger.HasQueuedLines());
    // Queued lines wait until a flush, so the callback has not run yet.
    EXPECT_TRUE(capture.Lines().empty());

    // FlushCallbacks is called from a different thread than the one that wrote the lines.
    std::thread flusher([&] { logger.FlushCallbacks(); });
    flusher.join();
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::make_pair(int32_t{CRITICAL}, std::string("1234.005 CRITICAL [T]: one")));
    EXPECT_EQ(lines[1].second, "1234.005 CRITICAL [T]: two");
    EXPECT_FALSE(logger.HasQueuedLines());

    // 10000 waiting lines are thrown away when one more arrives.
    for (int i = 0; i < 10000; ++i) logger.Critical("T", "%d", i);
    logger.FlushCallbacks();
    EXPECT_EQ(capture.Lines().size(), 2u + 10000u);
    // The 10001st line clears the 10000 already waiting, so only it, with text 10000, arrives.
    for (int i = 0; i < 10001; ++i) logger.Critical("T", "%d", i);
    logger.FlushCallbacks();
    const auto after = capture.Lines();
    ASSERT_EQ(after.size(), 2u + 10000u + 1u);
    EXPECT_EQ(after.back().second, "1234.005 CRITICAL [T]: 10000");
}

TEST_F(LoggerSinks, QueuedLinesWithoutCallbackAreDroppedOnFlush) {
    Logger logger{INFO, nullptr, false, nullptr, nullptr, false};
    logger.SetLogSize(100);
    logger.Info("T", "x");
    EXPECT_FALSE(logger.HasQueuedLines());  // no callback: nothing queued
    // Flushing with no callback and nothing queued must simply return.
    logger.FlushCallbacks();
}

void First(int32_t, const char*, void*) {}
void Second(int32_t, const char*, void*) {}

TEST_F(LoggerSinks, ACallbackOnceSetStays) {
    Logger logger{INFO, nullptr, false, nullptr, nullptr, true};
    logger.SetLogSize(100);
    int a = 0;
    int b = 0;
    // Clearing a callback that was never set succeeds and logs that none is set.
    EXPECT_TRUE(logger.SetCallback(nullptr, nullptr));
    EXPECT_EQ(logger.RecentLines(INFO).back().text, "1234.005 INFO [Logger]: Log callback not set");
    EXPECT_TRUE(logger.SetCallback(&First, &a));
    EXPECT_EQ(logger.RecentLines(INFO).back().text, "1234.005 INFO [Logger]: Log callback set");
    const size_t lines = logger.RecentLines(INFO).size();
    EXPECT_FALSE(logger.SetCallback(&Second, &a));  // another function
    EXPECT_FALSE(logger.SetCallback(&First, &b));   // other user data
    EXPECT_FALSE(logger.SetCallback(nullptr, nullptr));  // nor removed
    EXPECT_EQ(logger.RecentLines(INFO).size(), lines);  // refusals write nothing
    EXPECT_TRUE(logger.SetCallback(&First, &a));     // the same pair again is fine
    EXPECT_EQ(logger.RecentLines(INFO).back().text, "1234.005 INFO [Logger]: Log callback set");
}

}  // namespace
