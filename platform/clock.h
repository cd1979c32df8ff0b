#pragma once
// The process-wide clock seam.
//
// Every reading of the time in the library goes through the functions at the bottom of this file, which ask
// the installed ClockSource. Production runs on SystemClock; a test installs a ManualClock and moves time by
// hand (forwards, backwards, across the 2^32 ms wrap):
//
//     platform::ManualClock clock;
//     platform::ScopedClockSource use(clock);   // restores the previous source when it leaves scope
//     clock.SetUnixTime(1234, 567000);
//     clock.AdvanceMs(10);                       // every reading moves by 10 ms
//     clock.AdvanceMs(-5000);                    // and back again
//
// Waits and sleeps are not part of the seam: they always take real time.

#include <atomic>
#include <cstdint>

namespace platform {

// 100 ns units from 1601-01-01 to 1970-01-01 (the offset between file times and Unix time).
inline constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;

class ClockSource {
public:
    virtual ~ClockSource() = default;
    // Milliseconds from an arbitrary start; wraps at 2^32 (about 49.7 days).
    virtual uint32_t TickMs() = 0;
    // A high-resolution counter and its counts per second.
    virtual int64_t PerfCounter() = 0;
    virtual int64_t PerfFrequency() = 0;
    // UTC as 100 ns units since 1601-01-01.
    virtual uint64_t UtcFileTime() = 0;
    // Seconds since 1970-01-01, as the C runtime's time().
    virtual int64_t WallSeconds() = 0;
};

// CLOCK_MONOTONIC for the tick and the counter (nanoseconds), CLOCK_REALTIME for UTC, time() for seconds.
class SystemClock final : public ClockSource {
public:
    uint32_t TickMs() override;
    int64_t PerfCounter() override;
    int64_t PerfFrequency() override;
    uint64_t UtcFileTime() override;
    int64_t WallSeconds() override;
};

// A clock that stands still until a test moves it. Starts with tick 0, counter 0 and UTC at 1970-01-01.
// The wall-clock seconds follow the UTC reading. Safe to move from one thread while others read it.
class ManualClock final : public ClockSource {
public:
    static constexpr int64_t kPerfFrequency = 1000000000;  // the counter counts nanoseconds

    uint32_t TickMs() override { return tick_.load(); }
    int64_t PerfCounter() override { return perf_.load(); }
    int64_t PerfFrequency() override { return kPerfFrequency; }
    uint64_t UtcFileTime() override { return utc_.load(); }
    int64_t WallSeconds() override;

    // Moves every reading by ms (negative runs backwards); the tick wraps modulo 2^32.
    void AdvanceMs(int64_t ms);
    void SetTickMs(uint32_t ms) { tick_.store(ms); }
    void SetPerfCounter(int64_t ns) { perf_.store(ns); }
    void SetUtcFileTime(uint64_t fileTime) { utc_.store(fileTime); }
    // Sets UTC (and so the wall-clock seconds) from Unix time; seconds may be negative.
    void SetUnixTime(int64_t seconds, uint32_t microseconds = 0);

private:
    std::atomic<uint32_t> tick_{0};
    std::atomic<int64_t> perf_{0};
    std::atomic<uint64_t> utc_{kFileTimeUnixEpoch};
};

// Installs a source for the whole process (nullptr restores the system clock); returns the previous one.
// The caller keeps the source alive while it is installed and until threads that read the time have stopped.
ClockSource* SetClockSource(ClockSource* source);
ClockSource& CurrentClock();

// Installs a source for a scope and puts the previous one back.
class ScopedClockSource {
public:
    explicit ScopedClockSource(ClockSource& source) : previous_(SetClockSource(&source)) {}
    ~ScopedClockSource() { SetClockSource(previous_); }
    ScopedClockSource(const ScopedClockSource&) = delete;
    ScopedClockSource& operator=(const ScopedClockSource&) = delete;

private:
    ClockSource* previous_;
};

// Readings of the installed source.
uint32_t TickMs();
int64_t PerfCounter();
int64_t PerfFrequency();
uint64_t UtcFileTime();
int64_t WallSeconds();

// Sleeps at least ms milliseconds of real time; 0 yields the processor once.
void SleepMs(uint32_t ms);

}  // namespace platform
