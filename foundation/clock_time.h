#pragma once
// Readings of the clocks as the system uses them. All go through the platform clock seam (platform/clock.h),
// so a test can step them by hand.

#include "foundation/time_value.h"

#include <cstdint>

// The millisecond tick as seconds and microseconds; returns 0.
int TimeNowFromTicks(TimeValue* out);
// UTC since 1970-01-01 as seconds and microseconds; returns 0.
int TimeNowFromSystemTime(TimeValue* out);
// The millisecond tick, wrapping at 2^32.
uint32_t GetTickMs();
// The millisecond tick widened by sign extension (from 2^31 ms on it reads negative).
int64_t GetTickMs64();
// The performance counter in milliseconds.
int64_t GetPerfCounterMs();
