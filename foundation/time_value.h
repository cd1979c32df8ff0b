#pragma once
// Seconds and microseconds, with the arithmetic and limit tests used by the schedules.

#include <compare>
#include <cstdint>
#include <ostream>

struct TimeValue {
    int32_t tv_sec = 0;
    int32_t tv_usec = 0;  // 0 to 999999 after every operation below

    // Seconds first, then microseconds, both signed.
    friend auto operator<=>(const TimeValue&, const TimeValue&) = default;
};

// t plus us: one carry when the microseconds reach 1000000.
TimeValue TimeAddUsec(TimeValue t, uint32_t us);
// t minus us: one borrow when the microseconds go negative.
TimeValue TimeSubUsec(TimeValue t, uint32_t us);
// a - b in microseconds, as a signed 32-bit number (differences beyond about 35 minutes wrap).
int32_t TimeDiffUsec(const TimeValue& a, const TimeValue& b);

// Whether more than `limit` microseconds passed from t1 to t2, or t2 is not after t1. When more than the limit
// passed, *out (if given) receives the microseconds (at most INT32_MAX); otherwise it is 0.
bool TimevalExceeds(const TimeValue& t1, const TimeValue& t2, int32_t limit, int32_t* out);
// The same on signed 64-bit values.
bool Time64Exceeds(int64_t t1, int64_t t2, int64_t limit, int64_t* out);
// For 64-bit millisecond clock values: t1 later than t2, or the low 32 bits of t2 - t1 (unsigned) above limit.
bool TimeMsExceeds(int64_t t1, int64_t t2, uint32_t limit);

// Writes "tv_sec: <seconds>, tv_usec: <microseconds>".
void FormatTimeValue(std::ostream& stream, const TimeValue& t);
