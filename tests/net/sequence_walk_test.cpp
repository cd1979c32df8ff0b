// Circular walks over sets of sequence numbers, on both sides of the wrap from 65535 to 0.

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "net/sequence_walk.h"

namespace {

using ZELNet::LastFrom;
using ZELNet::RunFrom;
using ZELNet::WalkFrom;

// One inclusive range of sequence numbers: both `first` and `last` belong to it.
struct R {
    uint16_t first, last;
};

// Ranges may be given in any order, including a high range after a low one, so a set can straddle
// the wrap from 65535 to 0.
CompactSet Set(std::initializer_list<R> ranges) {
    CompactSet s;
    for (const R& r : ranges) s.InsertRange(r.first, r.last);
    return s;
}

// The counter is 32-bit so that a range ending at 65535 ends the loop; a 16-bit counter would wrap
// to 0 and never pass `last`.
std::vector<uint16_t> Values(std::initializer_list<R> ranges) {
    std::vector<uint16_t> out;
    for (const R& r : ranges)
        for (uint32_t v = r.first; v <= r.last; ++v) out.push_back(static_cast<uint16_t>(v));
    return out;
}

TEST(SequenceWalk, WalkFromVisitsInCircularOrder) {
    struct Case {
        CompactSet set;
        uint16_t origin;
        std::vector<uint16_t> expected;
    };
    // A walk visits the members at or above the origin in rising order, then wraps to the lowest
    // members below it. From 2 over {0..3, 65530..65535} that is 2, 3, 65530..65535, then 0, 1. An
    // origin that is not a member, such as 65000, starts at the next member above it.
    const Case cases[] = {
        {Set({{0, 3}, {65530, 65535}}), 65000, Values({{65530, 65535}, {0, 3}})},
        {Set({{0, 3}, {65530, 65535}}), 2, Values({{2, 3}, {65530, 65535}, {0, 1}})},
        {Set({{10, 20}, {30, 40}}), 15, Values({{15, 20}, {30, 40}, {10, 14}})},
        {Set({{10, 20}, {30, 40}}), 0, Values({{10, 20}, {30, 40}})},
        {Set({{65535, 65535}}), 65535, Values({{65535, 65535}})},
        {Set({{0, 65535}}), 65534, Values({{65534, 65535}, {0, 65533}})},
        {CompactSet(), 7, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> seen;
        EXPECT_TRUE(WalkFrom(c.set, c.origin, [&](uint16_t v) {
            seen.push_back(v);
            return true;
        }));
        EXPECT_EQ(seen, c.expected) << "origin " << c.origin;
    }
    // Cut short after three values.
    std::vector<uint16_t> seen;
    // Returning false from the visitor ends the walk, and WalkFrom then reports false; the third
    // value seen is 0, just past the wrap.
    EXPECT_FALSE(WalkFrom(Set({{0, 3}, {65530, 65535}}), 65534, [&](uint16_t v) {
        seen.push_back(v);
        return seen.size() < 3;
    }));
    EXPECT_EQ(seen, (std::vector<uint16_t>{65534, 65535, 0}));
}

TEST(SequenceWalk, LastFromIsTheNewest) {
    const CompactSet across = Set({{0, 3}, {65530, 65535}});
    // LastFrom is the member a walk from the origin reaches last: from 2 the walk ends on 1, and
    // from 0 it ends on 65535.
    EXPECT_EQ(LastFrom(across, 65000), 3);
    EXPECT_EQ(LastFrom(across, 2), 1);
    EXPECT_EQ(LastFrom(across, 0), 65535);
    EXPECT_EQ(LastFrom(Set({{10, 20}}), 5), 20);
    EXPECT_EQ(LastFrom(Set({{10, 20}}), 30), 20);
    // With the origin inside the range, the walk's last value is the one just below the origin.
    EXPECT_EQ(LastFrom(Set({{10, 20}}), 15), 14);
    // An empty set yields 65535 here.
    EXPECT_EQ(LastFrom(CompactSet(), 0), 65535);
}

TEST(SequenceWalk, RunFromStopsAtTheFirstGap) {
    struct Case {
        CompactSet set;
        uint16_t start;
        CompactSet expected;
    };
    // A run takes consecutive members from `start` up, crossing from 65535 to 0, and ends at the
    // first missing number. A start that is not a member gives an empty run. From 65379 the run
    // stops at 65400 because 65401 is absent, so 0..464 is left out. The last case's range ends at
    // 4464, so a run from 0 stops at 4465.
    const Case cases[] = {
        // Numbers acknowledged after the wrap do not belong to a run that starts before it.
        {Set({{0, 464}, {466, 776}, {65379, 65400}}), 65379, Set({{65379, 65400}})},
        {Set({{0, 3}, {65535, 65535}}), 65535, Set({{0, 3}, {65535, 65535}})},
        {Set({{0, 3}, {65535, 65535}}), 2, Set({{2, 3}})},
        {Set({{0, 3}, {65535, 65535}}), 4, CompactSet()},
        {Set({{0, 65535}}), 100, Set({{0, 65535}})},
        {Set({{0, 10}, {65500, 65535}}), 65520, Set({{65520, 65535}, {0, 10}})},
        {Set({{0, 70000 - 65536}, {65500, 65535}}), 0, Set({{0, 70000 - 65536}})},
    };
    for (const Case& c : cases) EXPECT_EQ(RunFrom(c.set, c.start), c.expected) << "start " << c.start;
}

}  // namespace
