#pragma once
// The diagnostic log. Every owner that logs has its own Logger.
//
// A line is written at a level with a source tag ("NetworkSocket::SetPort", "TickManager") and a printf-style
// format, and is prefixed "<seconds>.<milliseconds> <LEVEL> [<tag>]: " (UTC). It can go to standard output or
// standard error, a log file, a callback (called at once, or queued for FlushCallbacks), and a ring of recent
// lines per level. Formats are literals at every call site; outside text goes in as a "%s" argument, escaped
// by LogText (foundation/log_text.h), since a line break in a message starts a line of its own.
//
// Any thread may write. A gate of 100 units lets writers decide, print and call direct callbacks together,
// while ring updates and setting changes take all units. A direct callback therefore must not call back into
// the same logger (writing takes the gate exclusively for the ring).
//
// The trace of received messages, LogPacket, lives beside the packets (protocol/packet_trace.h).

#include "foundation/log_level.h"
#include "foundation/printf_format.h"
#include "foundation/resource_lock.h"
#include "foundation/semaphore.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

class FileIO;

// Receives (level, the line with its prefix on every line, the user data given with it).
using LogCallback = void (*)(int32_t level, const char* text, void* userData);

class Logger {
public:
    struct RecentLine {
        uint32_t sequence;  // shared by every line of one message
        std::string text;   // the first line of a message carries the prefix, further lines do not
    };

    static constexpr size_t kMessageBufferChars = 8192;  // a message is cut at 8191 characters
    static constexpr size_t kPrefixBufferChars = 256;
    static constexpr size_t kMaxQueuedLines = 10000;
    static constexpr int32_t kGateUnits = 100;

    // userData is pointer-sized: the engine passes a pointer back to itself. With direct false, lines for
    // the callback wait in a queue until FlushCallbacks. Opens the log file when a name is given.
    Logger(int32_t level, const char* logFileName, bool forwardToStdout, LogCallback callback, void* userData,
           bool direct);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void Write(int32_t level, const char* tag, const char* format, va_list args) ZEL_PRINTF_FORMAT(4, 0);
    void Critical(const char* tag, const char* format, ...) ZEL_PRINTF_FORMAT(3, 4);
    void Error(const char* tag, const char* format, ...) ZEL_PRINTF_FORMAT(3, 4);
    void Warning(const char* tag, const char* format, ...) ZEL_PRINTF_FORMAT(3, 4);
    void Info(const char* tag, const char* format, ...) ZEL_PRINTF_FORMAT(3, 4);
    void Console(const char* tag, const char* format, ...) ZEL_PRINTF_FORMAT(3, 4);
    void Debug(const char* tag, const char* format, ...) ZEL_PRINTF_FORMAT(3, 4);
    // Writes at any level; nothing for a negative level.
    void Log(int32_t level, const char* tag, const char* format, ...) ZEL_PRINTF_FORMAT(4, 5);

    // Lines above this level are dropped (CONSOLE lines excepted while the console is not suppressed).
    // A negative level becomes CRITICAL.
    void SetLevel(int32_t level);
    // Keeps trunc(n x 0.7f) lines per level: 1000 keeps 699.
    void SetLogSize(uint32_t n);
    // A callback, once set, can be neither replaced nor removed: false for any other pair.
    bool SetCallback(LogCallback callback, void* userData);
    void SetForwardToStdout(bool on);
    // Opens (truncating) or, with nullptr, closes the log file.
    void SetLogFile(const char* name);
    // Hands every queued line to the callback on the calling thread, in order.
    void FlushCallbacks();
    bool HasQueuedLines();

    // Once called, no logger of the process writes to standard output or standard error again.
    static void SuppressConsole();

    // Writes every kept line of every level into the file, merged back into the order in which the
    // messages were written, each line as prefix, text and "\n"; prefix and "Log empty.\n" when none is kept.
    void DumpRecentLines(FileIO& file, const char* prefix);

    // Read access to the rings, for state dumps and tests.
    std::vector<RecentLine> RecentLines(int32_t level);
    uint32_t LinesKeptPerLevel();
    // The level above which lines are dropped.
    int32_t GetLevel();

private:
    struct QueuedLine {
        int32_t level;
        std::string text;
    };

    bool Admits(int32_t level);
    void WriteLevel(int32_t level, const char* tag, const char* format, va_list args) ZEL_PRINTF_FORMAT(4, 0);

    bool forwardToStdout_;
    bool direct_;
    int32_t level_;
    LogCallback callback_;
    void* userData_;
    FILE* logFile_ = nullptr;
    std::vector<QueuedLine> queue_;
    ResourceLockImpl queueLock_;  // guards only queue_
    uint32_t linesKept_ = 0;
    uint32_t lineCounter_ = 0;
    std::map<int32_t, std::deque<RecentLine>> rings_;
    SemaphoreImpl gate_;  // guards everything else
};
