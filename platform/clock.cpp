/*
 * Backs the clock seam. SystemClock reads CLOCK_MONOTONIC and CLOCK_REALTIME, ManualClock derives
 * its wall seconds and moves from its atomics, and the free functions route every reading through
 * the installed source, falling back to one SystemClock.
 */
#include "platform/clock.h"

#include <sched.h>
#include <time.h>

#include <cerrno>

namespace platform {

namespace {

// nullptr means the system clock.
std::atomic<ClockSource*> g_source{nullptr};

ClockSource& System() {
    // Never destroyed: threads may still read the time while the process exits.
    static ClockSource* const system = new SystemClock;
    return *system;
}

int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

}  // namespace

uint32_t SystemClock::TickMs() {
    // Truncating the millisecond count to 32 bits wraps the tick modulo 2^32.
    return static_cast<uint32_t>(static_cast<uint64_t>(MonotonicNs() / 1000000));
}

int64_t SystemClock::PerfCounter() { return MonotonicNs(); }

int64_t SystemClock::PerfFrequency() { return 1000000000; }

uint64_t SystemClock::UtcFileTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Nanoseconds become 100 ns units before the epoch offset is added: 1 s and 500 ns give
    // 10000005 units.
    return static_cast<uint64_t>(int64_t{ts.tv_sec} * 10000000 + ts.tv_nsec / 100) + kFileTimeUnixEpoch;
}

int64_t SystemClock::WallSeconds() { return static_cast<int64_t>(time(nullptr)); }

int64_t ManualClock::WallSeconds() {
    // Signed 100 ns units since 1970, floored to whole seconds.
    const int64_t units = static_cast<int64_t>(utc_.load() - kFileTimeUnixEpoch);
    int64_t seconds = units / 10000000;
    // Division truncates toward zero, so negative times are stepped down: -5 units give 0
    // remainder -5, hence -1 second.
    if (units % 10000000 < 0) --seconds;
    return seconds;
}

void ManualClock::AdvanceMs(int64_t ms) {
    // A negative ms becomes a large unsigned addend, so the addition wraps backwards: -5 adds 2^32
    // - 5, lowering the tick by 5.
    tick_.fetch_add(static_cast<uint32_t>(static_cast<uint64_t>(ms)));
    perf_.fetch_add(ms * 1000000);
    utc_.fetch_add(static_cast<uint64_t>(ms * 10000));
}

void ManualClock::SetUnixTime(int64_t seconds, uint32_t microseconds) {
    // Microseconds times 10 are 100 ns units: 567000 µs adds 5670000.
    utc_.store(static_cast<uint64_t>(seconds * 10000000 + int64_t{microseconds} * 10) + kFileTimeUnixEpoch);
}

ClockSource* SetClockSource(ClockSource* source) { return g_source.exchange(source); }

ClockSource& CurrentClock() {
    ClockSource* source = g_source.load();
    return source ? *source : System();
}

uint32_t TickMs() { return CurrentClock().TickMs(); }
int64_t PerfCounter() { return CurrentClock().PerfCounter(); }
int64_t PerfFrequency() { return CurrentClock().PerfFrequency(); }
uint64_t UtcFileTime() { return CurrentClock().UtcFileTime(); }
int64_t WallSeconds() { return CurrentClock().WallSeconds(); }

void SleepMs(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    // After a signal, nanosleep has stored the time still left, and the loop sleeps that
    // remainder.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace platform
