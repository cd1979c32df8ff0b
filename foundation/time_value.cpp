/*
 * Does the TimeValue arithmetic with 64-bit intermediates and wraps each result to 32-bit two's
 * complement, so sums and differences beyond the int32_t range wrap instead of overflowing.
 */
#include "foundation/time_value.h"

#include <cstdint>

namespace {

// Signed 32-bit results wrap as the two's-complement arithmetic of the schedules does.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

TimeValue TimeAddUsec(TimeValue t, uint32_t us) {
    // Whole seconds are added first. The leftover microseconds then carry at most once, since both
    // parts are below 1000000: 999999 plus 2 gives 1000001, which becomes 1 with a carry.
    t.tv_sec = Wrap32(int64_t{t.tv_sec} + us / 1000000);
    t.tv_usec = Wrap32(int64_t{t.tv_usec} + us % 1000000);
    if (t.tv_usec >= 1000000) {
        t.tv_usec -= 1000000;
        t.tv_sec = Wrap32(int64_t{t.tv_sec} + 1);
    }
    return t;
}

TimeValue TimeSubUsec(TimeValue t, uint32_t us) {
    t.tv_sec = Wrap32(int64_t{t.tv_sec} - us / 1000000);
    t.tv_usec = Wrap32(int64_t{t.tv_usec} - us % 1000000);
    if (t.tv_usec < 0) {
        t.tv_usec += 1000000;
        t.tv_sec = Wrap32(int64_t{t.tv_sec} - 1);
    }
    return t;
}

int32_t TimeDiffUsec(const TimeValue& a, const TimeValue& b) {
    // The seconds difference is scaled in 64 bits before the wrap, so only the final value loses
    // bits.
    return Wrap32((int64_t{a.tv_sec} - b.tv_sec) * 1000000 + a.tv_usec - b.tv_usec);
}

bool TimevalExceeds(const TimeValue& t1, const TimeValue& t2, int32_t limit, int32_t* out) {
    if (out) *out = 0;
    // Equal times count as exceeded as well.
    if (!(t1 < t2)) return true;
    // The whole difference: a 32-bit one would wrap after about 36 minutes and report a long gap as short.
    const int64_t d = (int64_t{t2.tv_sec} - t1.tv_sec) * 1000000 + t2.tv_usec - t1.tv_usec;
    if (d <= limit) return false;
    if (out) *out = d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
    return true;
}

bool Time64Exceeds(int64_t t1, int64_t t2, int64_t limit, int64_t* out) {
    if (out) *out = 0;
    if (t1 >= t2) return true;
    const int64_t d = static_cast<int64_t>(static_cast<uint64_t>(t2) - static_cast<uint64_t>(t1));
    if (d <= limit) return false;
    if (out) *out = d;
    return true;
}

bool TimeMsExceeds(int64_t t1, int64_t t2, uint32_t limit) {
    if (t1 > t2) return true;
    // Only the low 32 bits of each value count, so a gap across a 32-bit rollover still comes out
    // right: 4294967290 and 4294967300 have low words 4294967290 and 4, which give 10.
    return static_cast<uint32_t>(static_cast<uint64_t>(t2)) - static_cast<uint32_t>(static_cast<uint64_t>(t1)) > limit;
}

void FormatTimeValue(std::ostream& stream, const TimeValue& t) {
    stream << "tv_sec: " << t.tv_sec << ", tv_usec: " << t.tv_usec;
}
