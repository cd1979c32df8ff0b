/*
 * Checks the time helpers against hand-worked cases. It covers microsecond add and subtract with
 * carry and borrow, signed differences cut to 32 bits, the ordering operators, the three "exceeds"
 * checks and the text form. The "exceeds" checks report whether the gap from t1 to t2 passes a
 * limit. Each table-driven row runs under SCOPED_TRACE, so a failing row names its inputs.
 */
#include "foundation/time_value.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Each case reads both ways: t + us gives sum, and sum - us gives t.
struct UsecCase {
    TimeValue t;
    uint32_t us;
    TimeValue sum;
};

TEST(TimeValue, AddAndSubUsec) {
    // Every row needs a carry when adding. For example, {1, 600000} + 900000 gives 1 s and 1500000
    // us, which normalises to {2, 500000}. The last row adds the largest uint32_t count, which
    // splits into 4294 s and 967295 us.
    const UsecCase cases[] = {
        {{5, 999999}, 1, {6, 0}},            // one carry / one borrow
        {{0, 0}, 2500000, {2, 500000}},
        {{1, 600000}, 900000, {2, 500000}},
        {{0, 900000}, 200000, {1, 100000}},
        {{-1, 999999}, 1, {0, 0}},           // across zero
        {{0, 0}, 4294967295u, {4294, 967295}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t.tv_sec << "." << c.t.tv_usec << " and " << c.us);
        const TimeValue sum = TimeAddUsec(c.t, c.us);
        EXPECT_EQ(sum.tv_sec, c.sum.tv_sec);
        EXPECT_EQ(sum.tv_usec, c.sum.tv_usec);
        const TimeValue back = TimeSubUsec(c.sum, c.us);
        EXPECT_EQ(back.tv_sec, c.t.tv_sec);
        EXPECT_EQ(back.tv_usec, c.t.tv_usec);
    }
}

TEST(TimeValue, DiffAndComparisons) {
    EXPECT_EQ(TimeDiffUsec({6, 0}, {5, 999999}), 1);
    EXPECT_EQ(TimeDiffUsec({5, 999999}, {6, 0}), -1);
    // 2147 s and 483647 us is exactly 2147483647 us, INT32_MAX, the largest difference that still
    // fits.
    EXPECT_EQ(TimeDiffUsec({2147, 483647}, {0, 0}), 2147483647);
    // Beyond 32 bits the difference wraps.
    EXPECT_EQ(TimeDiffUsec({3000, 0}, {0, 0}), static_cast<int32_t>(3000000000u));

    // b and c hold equal values, so both <= and >= must hold between them. neg is one microsecond
    // below zero.
    const TimeValue a{1, 999999}, b{2, 0}, c{2, 0}, neg{-1, 999999}, zero{0, 0};
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a <= b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(b >= c);
    EXPECT_TRUE(b <= c);
    EXPECT_TRUE(b == c);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(neg < zero);  // signed seconds
    EXPECT_TRUE((TimeValue{2, 1} > TimeValue{2, 0}));
}

struct ExceedsCase {
    TimeValue t1, t2;
    int32_t limit;
    bool result;
    int32_t out;
};

TEST(TimeValue, TimevalExceeds) {
    // out gets the forward gap only when the limit is passed, and 0 otherwise. The pair with
    // limits 1000000 and 1000001 shows the test is strictly greater: a gap of 1000001 us passes
    // the first limit only. Gaps past the int32 range clamp to INT32_MAX.
    const ExceedsCase cases[] = {
        {{10, 0}, {10, 5}, 5, false, 0},
        {{10, 0}, {10, 5}, 4, true, 5},
        {{10, 0}, {10, 0}, 5, true, 0},           // t2 not after t1
        {{10, 7}, {10, 5}, 1000000, true, 0},     // t2 before t1
        {{10, 999999}, {12, 0}, 1000000, true, 1000001},
        {{10, 999999}, {12, 0}, 1000001, false, 0},
        // Gaps past 2^31 microseconds still count as long ones.
        {{0, 0}, {3000, 0}, 200000, true, INT32_MAX},
        {{0, 0}, {4295, 0}, 200000, true, INT32_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t1.tv_sec << "." << c.t1.tv_usec << " .. " << c.t2.tv_sec << "."
                                        << c.t2.tv_usec << " limit " << c.limit);
        // out starts at -123 so each case proves it is written, even when the result is false.
        int32_t out = -123;
        EXPECT_EQ(TimevalExceeds(c.t1, c.t2, c.limit, &out), c.result);
        EXPECT_EQ(out, c.out);
        // A null out pointer is accepted and changes nothing about the result.
        EXPECT_EQ(TimevalExceeds(c.t1, c.t2, c.limit, nullptr), c.result);
    }
}

// The same rules on plain 64-bit values: out is the gap (15 - 10 = 5) when the limit is passed,
// and 0 for equal or reversed times.
TEST(TimeValue, Time64Exceeds) {
    int64_t out = -1;
    EXPECT_FALSE(Time64Exceeds(10, 15, 5, &out));
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(Time64Exceeds(10, 15, 4, &out));
    EXPECT_EQ(out, 5);
    EXPECT_TRUE(Time64Exceeds(15, 15, 100, &out));
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(Time64Exceeds(16, 15, 100, &out));
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(Time64Exceeds(0, int64_t{1} << 40, int64_t{1} << 39, nullptr));
}

TEST(TimeValue, TimeMsExceeds) {
    // Unlike TimevalExceeds, a zero gap with limit 0 is false here. A reversed pair still counts
    // as exceeding.
    EXPECT_TRUE(TimeMsExceeds(100, 50, 1000));   // t1 later
    EXPECT_FALSE(TimeMsExceeds(100, 150, 50));
    EXPECT_TRUE(TimeMsExceeds(100, 151, 50));
    EXPECT_FALSE(TimeMsExceeds(100, 100, 0));
    // Only the low 32 bits count: across the 2^32 wrap of the tick and its sign-extended form.
    EXPECT_TRUE(TimeMsExceeds(0xFFFFFFF0, 0x100000010, 31));
    // 0x100000010 keeps only 0x10 in its low 32 bits, which is 0x20 = 32 after 0xFFFFFFF0. So
    // limit 31 is passed and 32 is not.
    EXPECT_FALSE(TimeMsExceeds(0xFFFFFFF0, 0x100000010, 32));
    // -16 has the same low 32 bits as 0xFFFFFFF0, so the gap to 16 is again 32.
    EXPECT_TRUE(TimeMsExceeds(-16, 16, 31));
    EXPECT_FALSE(TimeMsExceeds(-16, 16, 32));
}

// Fields print as raw integers: the microseconds get no zero padding and the sign shows on the
// seconds.
TEST(TimeValue, FormatTimeValue) {
    std::ostringstream s;
    FormatTimeValue(s, {5, 999999});
    EXPECT_EQ(s.str(), "tv_sec: 5, tv_usec: 999999");
    std::ostringstream n;
    FormatTimeValue(n, {-1, 0});
    EXPECT_EQ(n.str(), "tv_sec: -1, tv_usec: 0");
}

}  // namespace
