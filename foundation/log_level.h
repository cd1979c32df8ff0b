#pragma once
// Log levels and their names.

#include <cstdint>

enum LogLevel : int32_t {
    NOLOG = 0,  // only the lines that open and close a log file carry this name
    CRITICAL = 1,
    ERROR = 2,
    WARNING = 3,
    INFO = 4,
    CONSOLE = 5,
    DEBUG = 6,
    ADVDEBUG = 7,
    FINE = 8,
};

// The process-wide table of the nine names, "NOLOG" to "FINE". Constant data: it needs no construction and
// stays valid until the very end of the process.
inline constexpr const char* kLogLevelNames[9] = {"NOLOG", "CRITICAL", "ERROR",    "WARNING", "INFO",
                                                  "CONSOLE", "DEBUG",  "ADVDEBUG", "FINE"};

// The table's name of levels 0 to 8; nullptr for any other level.
inline const char* LogLevelName(int32_t level) { return level >= 0 && level <= 8 ? kLogLevelNames[level] : nullptr; }

// The name a line's prefix shows: the table's name up to DEBUG, "ADVDEBUG" for every level of 7 or more.
inline const char* LogLevelPrefixName(int32_t level) {
    if (level >= ADVDEBUG) return kLogLevelNames[ADVDEBUG];
    return LogLevelName(level);
}
