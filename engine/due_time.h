#pragma once
// The engine's schedules run on the wall clock in whole seconds.

#include <cstdint>

// Due at `due`, or the clock went back: a due time more than `ahead` seconds in the future restarts the
// schedule.
inline bool DueNow(int64_t now, int64_t due, int64_t ahead) { return now >= due || due - now > ahead; }

// A schedule of one period: true when it came due (or restarted after the clock went back more than two
// periods), and then due again one period from now.
inline bool TakeDue(int64_t now, int64_t& due, int64_t period) {
    if (!DueNow(now, due, 2 * period)) return false;
    due = now + period;
    return true;
}
