#pragma once
// The client's readings of the system clock and its whole-second comparisons. Times are seconds and
// microseconds since 1970; a comparison in whole seconds also holds when the clock has gone back.

#include "foundation/clock_time.h"
#include "foundation/time_value.h"

#include <cstdint>

namespace clientclock {

inline TimeValue Now() {
    TimeValue now;
    TimeNowFromSystemTime(&now);
    return now;
}

// Whether `limit` whole seconds have passed from `since` to `now`; also when the clock has gone back.
inline bool SecondsPassed(const TimeValue& since, const TimeValue& now, int64_t limit) {
    const int64_t from = since.tv_sec;
    const int64_t to = now.tv_sec;
    return to < from || to >= from + limit;
}

// Whether `moment` has come, in whole seconds, or lies more than `slack` seconds ahead of `now` (the clock
// went back after it was set).
inline bool MomentReached(const TimeValue& moment, const TimeValue& now, int64_t slack) {
    const int64_t at = moment.tv_sec;
    const int64_t to = now.tv_sec;
    return to >= at || at > to + slack;
}

inline TimeValue SecondsAhead(TimeValue t, int32_t seconds) {
    t.tv_sec += seconds;
    return t;
}

}  // namespace clientclock
