// The recent-line dump: every level's ring merged back into the order in which the lines were written.
#include "foundation/logger.h"

#include "foundation/memory_file.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class LoggerDump : public testing::Test {
protected:
    LoggerDump() { clock.SetUnixTime(1234, 567000); }

    std::string Dump(const char* prefix) {
        MemoryFile file;
        logger.DumpRecentLines(file, prefix);
        return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    }

    platform::ManualClock clock;
    platform::ScopedClockSource use{clock};
    Logger logger{FINE, nullptr, false, nullptr, nullptr, true};
};

TEST_F(LoggerDump, EmptyRingsSayLogEmpty) {
    EXPECT_EQ(Dump("## "), "## Log empty.\n");
    EXPECT_EQ(Dump(nullptr), "Log empty.\n");
    // Lines dropped because nothing keeps them leave the rings empty.
    logger.Error("T", "dropped");
    EXPECT_EQ(Dump(""), "Log empty.\n");
}

TEST_F(LoggerDump, LevelsMergeInWrittenOrder) {
    logger.SetLogSize(1000);
    logger.Error("A", "one");
    logger.Info("B", "two");
    logger.Error("A", "three\nthree more");  // both lines of a message stay together
    logger.Info("B", "four");
    logger.Log(FINE, "C", "five");
    logger.Error("A", "six");
    EXPECT_EQ(Dump("> "),
              "> 1234.567 ERROR [A]: one\n"
              "> 1234.567 INFO [B]: two\n"
              "> 1234.567 ERROR [A]: three\n"
              "> three more\n"
              "> 1234.567 INFO [B]: four\n"
              "> 1234.567 ADVDEBUG [C]: five\n"
              "> 1234.567 ERROR [A]: six\n");
}

TEST_F(LoggerDump, OnlyKeptLinesAppear) {
    logger.SetLogSize(3);  // two lines per level
    for (int i = 0; i < 5; ++i) {
        logger.Warning("W", "w%d", i);
        logger.Debug("D", "d%d", i);
    }
    EXPECT_EQ(Dump(""),
              "1234.567 WARNING [W]: w3\n"
              "1234.567 DEBUG [D]: d3\n"
              "1234.567 WARNING [W]: w4\n"
              "1234.567 DEBUG [D]: d4\n");
}

}  // namespace
