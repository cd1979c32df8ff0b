/*
 * Filters each message by level, puts a timestamped prefix on its lines and keeps them in
 * per-level rings numbered by one shared sequence counter. It then sends the text to stdout or
 * stderr, the log file and the callback, which is either called at once or queued until
 * FlushCallbacks drains the queue. A gate guards settings, file and rings: it is held shared while
 * checking and writing output, and exclusive while changing settings or rings. queueLock_ alone
 * guards the queue.
 */
#include "foundation/logger.h"

#include "foundation/file_io.h"
#include "foundation/log_text.h"
#include "platform/clock.h"

#include <atomic>
#include <cstring>
#include <string_view>

namespace {

// Process-wide and shared by every logger; nothing here clears it once SuppressConsole has set it.
std::atomic<bool> g_consoleSuppressed{false};

struct Stamp {
    long seconds;
    long milliseconds;
};

// UTC since 1970 from the system's 100 ns clock.
Stamp Now() {
    // Ticks of 100 ns since the Unix epoch, divided by 10, give microseconds: 5,123,456 us make 5
    // seconds and 123 ms, and the 456 us are dropped.
    const uint64_t us = (platform::UtcFileTime() - platform::kFileTimeUnixEpoch) / 10;
    return {static_cast<long>(us / 1000000), static_cast<long>(us % 1000000 / 1000)};
}

}  // namespace

Logger::Logger(int32_t level, const char* logFileName, bool forwardToStdout, LogCallback callback, void* userData,
               bool direct)
    : forwardToStdout_(forwardToStdout), direct_(direct), level_(level), callback_(callback), userData_(userData) {
    gate_.Init(kGateUnits);
    // The file is opened before the first notice, so that the notice lands in it.
    if (logFileName) SetLogFile(logFileName);
    Info("Logger", "Logger initialised");
}

Logger::~Logger() {
    gate_.AcquireExclusive();
    if (logFile_) {
        fclose(logFile_);
        logFile_ = nullptr;
    }
    gate_.ReleaseExclusive();
}

bool Logger::Admits(int32_t level) {
    gate_.AcquireShared();
    bool pass;
    // CONSOLE passes whatever level_ is, unless suppressed. Any other level must be at or below
    // level_ and have somewhere to go, so with level_ at WARNING an INFO line is dropped before it
    // is formatted.
    if (level == CONSOLE && !g_consoleSuppressed.load()) {
        pass = true;
    } else {
        pass = level <= level_ && (forwardToStdout_ || logFile_ || callback_ || linesKept_ != 0);
    }
    gate_.ReleaseShared();
    return pass;
}

void Logger::Write(int32_t level, const char* tag, const char* format, va_list args) {
    // A negative level has no name to print.
    if (level < 0) return;
    WriteLevel(level, tag, format, args);
}

void Logger::WriteLevel(int32_t level, const char* tag, const char* format, va_list args) {
    if (!Admits(level)) return;
    const Stamp now = Now();

    char message[kMessageBufferChars];
    // On a formatting error the message becomes empty and is dropped just below.
    if (vsnprintf(message, sizeof message, format, args) < 0) message[0] = '\0';
    message[sizeof message - 1] = '\0';  // a longer message is cut at 8191 characters
    size_t length = strlen(message);
    // An empty message takes no sequence number and reaches no output.
    if (length == 0) return;
    // Only one trailing newline is removed: "x\n\n" still becomes the two lines "x" and an empty
    // one.
    if (message[length - 1] == '\n') message[--length] = '\0';

    char prefix[kPrefixBufferChars];
    snprintf(prefix, sizeof prefix, "%li.%03li %s [%s]: ", now.seconds, now.milliseconds,
             LogLevelPrefixName(level), tag);

    // Every line of the text carries the prefix; in the ring only the first does.
    std::vector<std::string_view> lines;
    std::string_view rest(message, length);
    // "a\nb" becomes two lines, and text becomes prefix + "a", a newline, then prefix + "b".
    for (size_t cut; (cut = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(cut + 1)) {
        lines.push_back(rest.substr(0, cut));
    }
    lines.push_back(rest);
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += prefix;
        text += lines[i];
    }

    gate_.AcquireExclusive();
    // operator[] creates a level's ring on its first line; with linesKept_ at 0, the trim below
    // empties it again.
    std::deque<RecentLine>& ring = rings_[level];
    // One number covers every line of a message, which lets DumpRecentLines keep those lines
    // together.
    const uint32_t sequence = lineCounter_++;
    ring.push_back({sequence, std::string(prefix).append(lines[0])});
    for (size_t i = 1; i < lines.size(); ++i) ring.push_back({sequence, std::string(lines[i])});
    while (ring.size() > linesKept_) ring.pop_front();
    gate_.ReleaseExclusive();

    gate_.AcquireShared();
    if (!g_consoleSuppressed.load()) {
        // CONSOLE shows the bare message without its prefix, even when forwarding is off.
        if (level == CONSOLE) {
            fputs(message, stdout);
            fputc('\n', stdout);
            fflush(stdout);
        } else if (forwardToStdout_) {
            // CRITICAL and ERROR go to stderr, every other level to stdout.
            FILE* stream = level == CRITICAL || level == ERROR ? stderr : stdout;
            fputs(text.c_str(), stream);
            fputc('\n', stream);
            fflush(stream);
        }
    }
    // The file gets the full prefixed text even while the console is suppressed.
    if (logFile_) {
        fputs(text.c_str(), logFile_);
        fputc('\n', logFile_);
        fflush(logFile_);
    }
    if (callback_) {
        if (direct_) {
            // Direct mode calls back on the logging thread while the shared gate is held.
            callback_(level, text.c_str(), userData_);
        } else {
            ScopedLock hold(&queueLock_);
            // At kMaxQueuedLines the whole queue is dropped, not just its oldest line, so the new
            // line starts a fresh queue.
            if (queue_.size() >= kMaxQueuedLines) queue_.clear();
            queue_.push_back({level, std::move(text)});
        }
    }
    gate_.ReleaseShared();
}

#define ZEL_LOGGER_WRITER(Name, Level)                              \
    void Logger::Name(const char* tag, const char* format, ...) {   \
        va_list args;                                               \
        va_start(args, format);                                     \
        WriteLevel(Level, tag, format, args);                       \
        va_end(args);                                               \
    }
// Each writer passes its fixed level straight to WriteLevel; only Log goes through the
// negative-level check in Write.
ZEL_LOGGER_WRITER(Critical, CRITICAL)
ZEL_LOGGER_WRITER(Error, ERROR)
ZEL_LOGGER_WRITER(Warning, WARNING)
ZEL_LOGGER_WRITER(Info, INFO)
ZEL_LOGGER_WRITER(Console, CONSOLE)
ZEL_LOGGER_WRITER(Debug, DEBUG)
#undef ZEL_LOGGER_WRITER

void Logger::Log(int32_t level, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(level, tag, format, args);
    va_end(args);
}

void Logger::SetLevel(int32_t level) {
    // A negative level becomes CRITICAL, so SetLevel(-3) stores 1; levels above FINE are stored as
    // given. The notice is logged after the release because WriteLevel takes the gate itself.
    if (level < 0) level = CRITICAL;
    gate_.AcquireExclusive();
    level_ = level;
    gate_.ReleaseExclusive();
    // Levels above the table show its last name.
    Info("Logger", "Changed log level to %s", LogLevelName(level > FINE ? FINE : level));
}

void Logger::SetLogSize(uint32_t n) {
    // The single-precision 0.7 (0.699999988...) applied in double precision: 1000 keeps 699.
    const uint32_t kept = static_cast<uint32_t>(static_cast<double>(n) * static_cast<double>(0.7f));
    // With n at 10 the product is 6.99999988, which truncates to 6 lines per level.
    gate_.AcquireExclusive();
    // Only a smaller limit trims the existing rings; a larger one lets them grow with later
    // writes.
    if (kept < linesKept_) {
        for (int32_t level = CRITICAL; level <= ADVDEBUG; ++level) {
            auto it = rings_.find(level);
            if (it == rings_.end()) continue;
            while (it->second.size() > kept) it->second.pop_front();
        }
    }
    linesKept_ = kept;
    gate_.ReleaseExclusive();
}

bool Logger::SetCallback(LogCallback callback, void* userData) {
    gate_.AcquireExclusive();
    // The first callback stays: the same pair is accepted again, but any other pair, null
    // included, is refused while one is set.
    if (!callback_) {
        callback_ = callback;
        userData_ = userData;
    } else if (callback != callback_ || userData != userData_) {
        gate_.ReleaseExclusive();
        return false;
    }
    const bool set = callback_ != nullptr;
    gate_.ReleaseExclusive();
    if (set) {
        Info("Logger", "Log callback set\n");
    } else {
        Info("Logger", "Log callback not set\n");
    }
    return true;
}

void Logger::SetForwardToStdout(bool on) {
    // Each notice is written while forwarding is still on, so both reach stdout.
    if (!on) Info("Logger", "Not forwarding log messages to StdOut");
    gate_.AcquireExclusive();
    forwardToStdout_ = on;
    gate_.ReleaseExclusive();
    if (on) Info("Logger", "Forwarding log messages to StdOut");
}

void Logger::SetLogFile(const char* name) {
    const Stamp now = Now();
    gate_.AcquireExclusive();
    if (name) {
        // The old file is closed first; if the new one fails to open, no file remains.
        if (logFile_) fclose(logFile_);
        logFile_ = fopen(name, "w");
        if (logFile_) {
            // Written straight to the stream under the gate, so this line bypasses the rings,
            // stdout and the callback.
            fprintf(logFile_, "%li.%li NOLOG [Logger]: opening log file %s\n", now.seconds, now.milliseconds,
                    LogText(name).c_str());
            fflush(logFile_);
            gate_.ReleaseExclusive();
            Info("Logger", "Logging to %s started", LogText(name).c_str());
        } else {
            gate_.ReleaseExclusive();
            Critical("Logger", "Failed to open logfile:%s", LogText(name).c_str());
        }
        return;
    }
    if (logFile_) {
        fprintf(logFile_, "%li.%li NOLOG [Logger]: Closing logfile\n", now.seconds, now.milliseconds);
        fflush(logFile_);
        fclose(logFile_);
        logFile_ = nullptr;
        gate_.ReleaseExclusive();
        Info("Logger", "Closed logfile");
    } else {
        gate_.ReleaseExclusive();
        Info("Logger", "Log file set to NULL");
    }
}

void Logger::FlushCallbacks() {
    std::vector<QueuedLine> lines;
    {
        ScopedLock hold(&queueLock_);
        // Swapping under the queue lock lets logging threads keep queueing while the callbacks
        // run.
        lines.swap(queue_);
    }
    gate_.AcquireShared();
    if (callback_) {
        for (const QueuedLine& line : lines) callback_(line.level, line.text.c_str(), userData_);
    }
    gate_.ReleaseShared();
}

bool Logger::HasQueuedLines() {
    ScopedLock hold(&queueLock_);
    return !queue_.empty();
}

void Logger::SuppressConsole() { g_consoleSuppressed.store(true); }

std::vector<Logger::RecentLine> Logger::RecentLines(int32_t level) {
    gate_.AcquireShared();
    std::vector<RecentLine> lines;
    auto it = rings_.find(level);
    if (it != rings_.end()) lines.assign(it->second.begin(), it->second.end());
    gate_.ReleaseShared();
    return lines;
}

uint32_t Logger::LinesKeptPerLevel() {
    gate_.AcquireShared();
    const uint32_t kept = linesKept_;
    gate_.ReleaseShared();
    return kept;
}

int32_t Logger::GetLevel() {
    gate_.AcquireShared();
    const int32_t level = level_;
    gate_.ReleaseShared();
    return level;
}

void Logger::DumpRecentLines(FileIO& file, const char* prefix) {
    const std::string lead = prefix ? prefix : "";
    struct Cursor {
        std::deque<RecentLine>::const_iterator next;
        std::deque<RecentLine>::const_iterator end;
    };
    // Exclusive, so no line is added or trimmed while the cursors walk the rings.
    gate_.AcquireExclusive();
    // Levels ascend in the map, so on equal sequence numbers the lower level comes first.
    std::vector<Cursor> cursors;
    for (const auto& [level, ring] : rings_) {
        if (!ring.empty()) cursors.push_back({ring.begin(), ring.end()});
    }
    if (cursors.empty()) {
        const std::string line = lead + "Log empty.\n";
        // Uses Write rather than Printf, so lines end in a bare LF and have no length limit.
        file.Write(line.data(), static_cast<uint32_t>(line.size()));
    }
    while (!cursors.empty()) {
        // Merges the rings by taking the smallest next sequence each round; the lines of one
        // message share a single ring and number, so they come out together.
        size_t oldest = 0;
        for (size_t i = 1; i < cursors.size(); ++i) {
            if (cursors[i].next->sequence < cursors[oldest].next->sequence) oldest = i;
        }
        const std::string line = lead + cursors[oldest].next->text + "\n";
        file.Write(line.data(), static_cast<uint32_t>(line.size()));
        // A drained ring's cursor is removed, which ends the loop once every ring is done.
        if (++cursors[oldest].next == cursors[oldest].end) cursors.erase(cursors.begin() + static_cast<long>(oldest));
    }
    gate_.ReleaseExclusive();
}
