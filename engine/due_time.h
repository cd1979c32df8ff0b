#pragma once
// The engine's schedules run on the wall clock in whole seconds.

#include <cstdint>

// Due at `due`, or the clock went back: a due time more than `ahead` seconds in the future restarts the
// schedule.
inline bool DueNow(int64_t now, int64_t due, int64_t ahead) { return now >= due || due - now > ahead; }
