/*
 * Turns the platform clock's readings into TimeValue pairs and millisecond counts. The file time,
 * less its Unix-epoch offset, is divided by 10 to give microseconds.
 */
#include "foundation/clock_time.h"

#include "platform/clock.h"

int TimeNowFromTicks(TimeValue* out) {
    const uint32_t ms = platform::TickMs();
    out->tv_sec = static_cast<int32_t>(ms / 1000);
    out->tv_usec = static_cast<int32_t>((ms % 1000) * 1000);
    return 0;
}

int TimeNowFromSystemTime(TimeValue* out) {
    const uint64_t us = (platform::UtcFileTime() - platform::kFileTimeUnixEpoch) / 10;
    out->tv_sec = static_cast<int32_t>(static_cast<uint32_t>(us / 1000000));
    out->tv_usec = static_cast<int32_t>(us % 1000000);
    return 0;
}

uint32_t GetTickMs() { return platform::TickMs(); }

int64_t GetTickMs64() { return static_cast<int32_t>(platform::TickMs()); }

int64_t GetPerfCounterMs() {
    // Clamped to 1 so a counter slower than 1 kHz does not divide by zero; at 10,000,000 per
    // second the divisor is 10,000.
    int64_t divisor = platform::PerfFrequency() / 1000;
    if (divisor < 1) divisor = 1;
    return platform::PerfCounter() / divisor;
}
