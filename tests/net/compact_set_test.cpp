/*
 * Tests CompactSet, a set of 16-bit values kept as sorted ranges. It covers insert and erase with
 * merging and splitting, a byte form of big-endian first/last pairs, circular queries that treat
 * 65535 as followed by 0, set algebra and the iterator. Hand-written cases pin the exact printed
 * text, where Print writes "first-last" ranges separated by spaces, or "<empty>". Randomized tests
 * apply the same operations to a std::set model and compare after each step. That comparison
 * checks the canonical range form and a byte-form round trip.
 */
#include "net/compact_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Range = CompactSet::Range;

// Captures Print output so the range layout can be compared as a string.
std::string Text(const CompactSet& s) {
    std::ostringstream out;
    s.Print(out);
    return out.str();
}

// Builds raw byte strings; values above 127 are cast into char as they stand.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// Builds through InsertRange, so overlapping or touching input ranges get merged.
CompactSet FromRanges(std::initializer_list<Range> ranges) {
    CompactSet s;
    for (const Range& r : ranges) s.InsertRange(r.first, r.last);
    return s;
}

std::vector<uint16_t> Values(const CompactSet& s) {
    std::vector<uint16_t> out;
    // Uses post-increment, so that form is exercised by every value comparison.
    for (auto it = s.begin(); it != s.end(); it++) out.push_back(*it);
    return out;
}

// Canonical form: ascending, neither overlapping nor touching, count matching the ranges.
void ExpectCanonical(const CompactSet& s) {
    // 32 bits, because the full set holds 65536 values, one more than uint16_t can hold.
    uint32_t count = 0;
    const auto& ranges = s.Ranges();
    for (size_t i = 0; i < ranges.size(); ++i) {
        ASSERT_LE(ranges[i].first, ranges[i].last);
        if (i) {
            // The values are converted to int so the subtraction cannot wrap. A gap of 2, as in
            // 5-6 then 8-9, means the ranges neither overlap nor touch; 5-6 then 7-9 gives 1 and
            // should have been merged.
            ASSERT_GE(int(ranges[i].first) - int(ranges[i - 1].last), 2) << Text(s);
        }
        count += ranges[i].last - ranges[i].first + 1u;
    }
    ASSERT_EQ(count, s.Count());
}

TEST(CompactSet, InsertMergesNeighbours) {
    CompactSet s;
    s.Insert(5);
    s.Insert(7);
    EXPECT_EQ(Text(s), "5-5 7-7");
    s.Insert(6);
    EXPECT_EQ(Text(s), "5-7");
    EXPECT_EQ(s.Count(), 3u);
    // Inserting a value already present changes neither the ranges nor the count.
    s.Insert(6);
    EXPECT_EQ(Text(s), "5-7");
    EXPECT_EQ(s.Count(), 3u);
}

TEST(CompactSet, ValuesAtBothEndsStayApart) {
    CompactSet s;
    s.Insert(65535);
    s.Insert(0);
    ASSERT_EQ(s.Ranges().size(), 2u);
    EXPECT_EQ(s.Ranges()[0], (Range{0, 0}));
    EXPECT_EQ(s.Ranges()[1], (Range{65535, 65535}));
    // With 0 and 65535 both present, 65535 counts as just before 0. So the circular highest is 0
    // and the lowest is 65535.
    EXPECT_EQ(s.HighestWrapped(), 0);
    EXPECT_EQ(s.LowestWrapped(), 65535);

    // Growing a range up to 65535 or down to 0 must not wrap into the other end.
    CompactSet t;
    t.Insert(65534);
    t.Insert(65535);
    t.Insert(1);
    t.Insert(0);
    EXPECT_EQ(Text(t), "0-1 65534-65535");
    t.InsertRange(0, 65535);
    EXPECT_EQ(Text(t), "0-65535");
    EXPECT_EQ(t.Count(), 65536u);
    // Erasing each end trims one value from the full range without splitting it.
    t.Erase(0);
    t.Erase(65535);
    EXPECT_EQ(Text(t), "1-65534");
    t.EraseRange(0, 65535);
    EXPECT_EQ(Text(t), "<empty>");
    EXPECT_EQ(t.Count(), 0u);
}

TEST(CompactSet, EraseSplitsAndTrims) {
    CompactSet s = FromRanges({{5, 9}});
    s.Erase(7);
    EXPECT_EQ(Text(s), "5-6 8-9");
    EXPECT_EQ(s.Count(), 4u);
    s.Erase(7);  // absent
    EXPECT_EQ(s.Count(), 4u);

    struct Case {
        uint16_t first, last;
        const char* expected;
        uint32_t count;
    };
    // Each case starts again from 5-9. The 0-5 and 9-65535 cases trim only one end each.
    for (const Case& c : std::vector<Case>{{6, 8, "5-5 9-9", 2},
                                           {0, 100, "<empty>", 0},
                                           {9, 3, "5-9", 5},  // last below first: nothing
                                           {0, 5, "6-9", 4},
                                           {9, 65535, "5-8", 4},
                                           {5, 5, "6-9", 4}}) {
        CompactSet t = FromRanges({{5, 9}});
        t.EraseRange(c.first, c.last);
        EXPECT_EQ(Text(t), c.expected) << c.first << "-" << c.last;
        EXPECT_EQ(t.Count(), c.count);
    }
    CompactSet many = FromRanges({{1, 3}, {5, 9}, {20, 30}, {40, 40}});
    // 2-25 cuts 1-3 to 1-1, removes 5-9 and cuts 20-30 to 26-30. That leaves 1 + 5 + 1 = 7 values.
    many.EraseRange(2, 25);
    EXPECT_EQ(Text(many), "1-1 26-30 40-40");
    EXPECT_EQ(many.Count(), 7u);
}

TEST(CompactSet, InsertRangeMergesEverythingItTouches) {
    CompactSet s = FromRanges({{1, 2}, {5, 6}, {10, 12}, {20, 20}});
    // 3-9 touches 2 and 10, so it merges 1-2, 5-6 and 10-12 into 1-12 (12 values). 20 makes 13.
    s.InsertRange(3, 9);
    EXPECT_EQ(Text(s), "1-12 20-20");
    EXPECT_EQ(s.Count(), 13u);
    s.InsertRange(8, 7);  // nothing
    EXPECT_EQ(s.Count(), 13u);
    s.InsertRange(14, 18);
    EXPECT_EQ(Text(s), "1-12 14-18 20-20");
    // 19 fills the only gap, joining 14-18 and 20-20.
    s.InsertRange(19, 19);
    EXPECT_EQ(Text(s), "1-12 14-20");
    s.InsertRange(0, 65535);
    EXPECT_EQ(Text(s), "0-65535");
}

TEST(CompactSet, ByteForm) {
    // Each entry is four bytes, a big-endian first then last. The entries 5-9 and 10-12 touch, so
    // they merge and ToBytes writes a single four-byte entry.
    const std::string in = Bytes({0x00, 0x05, 0x00, 0x09, 0x00, 0x0A, 0x00, 0x0C});
    CompactSet s(in.data(), static_cast<uint32_t>(in.size()));
    EXPECT_EQ(Text(s), "5-12");
    EXPECT_EQ(s.Count(), 8u);
    EXPECT_EQ(s.ToBytes(), Bytes({0x00, 0x05, 0x00, 0x0C}));
    EXPECT_EQ(s.ByteSize(), 4u);

    // Out of order and overlapping entries still give the canonical set.
    const std::string messy = Bytes({0xFF, 0xF0, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x04});
    CompactSet m(messy.data(), static_cast<uint32_t>(messy.size()));
    EXPECT_EQ(m.ToBytes(), Bytes({0x00, 0x00, 0x00, 0x04, 0xFF, 0xF0, 0xFF, 0xFF}));

    CompactSet empty("", 0);
    EXPECT_EQ(Text(empty), "<empty>");
    EXPECT_EQ(empty.ToBytes(), "");
    EXPECT_EQ(empty.Count(), 0u);
}

TEST(CompactSet, MalformedByteFormsThrow) {
    struct Case {
        std::string bytes;
        std::string detail;
    };
    // The length must be a multiple of four, and an entry whose first exceeds its last is refused.
    // The last case fails on its second entry, so a valid earlier entry does not prevent the
    // throw.
    const std::vector<Case> cases = {
        {Bytes({0, 1, 0, 2, 0, 3}), "CompactSet bad initialisation string - len is 6"},
        {Bytes({0, 1}), "CompactSet bad initialisation string - len is 2"},
        {Bytes({0x00, 0x09, 0x00, 0x05}), "CompactSet bad initialisation string - last > first: 5 - 9"},
        {Bytes({0x00, 0x01, 0x00, 0x02, 0xFF, 0xFF, 0x00, 0x00}),
         "CompactSet bad initialisation string - last > first: 0 - 65535"},
    };
    for (const Case& c : cases) {
        try {
            CompactSet s(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
            ADD_FAILURE() << "no exception for " << c.detail;
        } catch (const CompactSet::Exception& e) {
            EXPECT_EQ(e.name, "CompactSet Exception");
            EXPECT_EQ(e.detail, c.detail);
        }
    }
}

TEST(CompactSet, CircularQueries) {
    struct Case {
        CompactSet set;
        uint16_t highest, lowest;
        const char* lowestRun;
    };
    const std::vector<Case> cases = {
        {CompactSet(), 0, 0, "<empty>"},
        {FromRanges({{0, 3}, {65535, 65535}}), 3, 65535, "0-3 65535-65535"},
        {FromRanges({{10, 20}, {3000, 3005}}), 3005, 10, "10-20"},
        {FromRanges({{0, 0}, {65535, 65535}}), 0, 65535, "0-0 65535-65535"},
        {FromRanges({{7, 7}}), 7, 7, "7-7"},
        // A window of recent numbers across the wrap, with gaps under 1000 on both sides; without 65535 the
        // lowest run is just the first range.
        {FromRanges({{2, 5}, {700, 800}, {64900, 65000}, {65530, 65534}}), 800, 64900, "2-5"},
        // The walk stops at a gap of more than 1000.
        {FromRanges({{0, 10}, {2000, 2001}, {64000, 64010}, {65500, 65535}}), 10, 65500, "0-10 65500-65535"},
        // 65535 present but the block below it is reached by the downward walk: only that range is the run.
        {FromRanges({{0, 1}, {65000, 65100}, {65535, 65535}}), 1, 65000, "65000-65100"},
        // A single range ending at 65535 is the run on its own.
        {FromRanges({{65000, 65535}}), 65535, 65000, "65000-65535"},
        {FromRanges({{0, 65535}}), 65535, 0, "0-65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.set));
        EXPECT_EQ(c.set.HighestWrapped(), c.highest);
        EXPECT_EQ(c.set.LowestWrapped(), c.lowest);
        EXPECT_EQ(Text(c.set.LowestRun()), c.lowestRun);
    }
}

TEST(CompactSet, SetAlgebra) {
    const CompactSet a = FromRanges({{1, 10}, {20, 30}, {65530, 65535}});
    const CompactSet b = FromRanges({{5, 25}, {65535, 65535}});
    // a and b share 65535, so it survives the intersection and drops from both differences.
    EXPECT_EQ(Text(a.Intersection(b)), "5-10 20-25 65535-65535");
    EXPECT_EQ(Text(a.Difference(b)), "1-4 26-30 65530-65534");
    EXPECT_EQ(Text(a.Union(b)), "1-30 65530-65535");
    EXPECT_EQ(Text(a.SymmetricDifference(b)), "1-4 11-19 26-30 65530-65534");
    EXPECT_TRUE(FromRanges({{21, 22}, {65531, 65533}}).IsSubsetOf(a));
    EXPECT_FALSE(FromRanges({{9, 11}}).IsSubsetOf(a));
    EXPECT_TRUE(CompactSet().IsSubsetOf(a));
    EXPECT_TRUE(a.ContainsRange(20, 30));
    // 11-19 is absent, so 10-20 is not wholly contained. A reversed span counts as not contained.
    EXPECT_FALSE(a.ContainsRange(10, 20));
    EXPECT_FALSE(a.ContainsRange(5, 4));
    // 8, 9, 10 and 20, 21, 22 give 6.
    EXPECT_EQ(a.CountInRange(8, 22), 6u);
    EXPECT_EQ(a.CountInRange(9, 8), 0u);

    CompactSet c = a;
    // With itself as the argument, adding leaves the set unchanged and removing empties it.
    c.AddAll(c);
    EXPECT_EQ(c, a);
    c.RemoveAll(c);
    EXPECT_EQ(Text(c), "<empty>");
    c.Assign(a);
    c.IntersectWith(b);
    EXPECT_EQ(c, a.Intersection(b));
    c.Assign(a);
    c.SymmetricDifferenceWith(b);
    EXPECT_EQ(c, a.SymmetricDifference(b));
    EXPECT_NE(c, a);

    std::ostringstream range;
    // Range has its own stream operator, printing "first-last".
    range << Range{3, 9};
    EXPECT_EQ(range.str(), "3-9");
    EXPECT_EQ(Text(FromRanges({{3, 3}, {5, 9}})), "3-3 5-9");
}

TEST(CompactSet, IterationCrossesTheTopValue) {
    CompactSet s = FromRanges({{2, 3}, {65535, 65535}});
    EXPECT_EQ(Values(s), (std::vector<uint16_t>{2, 3, 65535}));
    auto it = s.begin();
    // Post-increment returns the old position and moves on. The next step crosses the gap from 3
    // to 65535.
    auto old = it++;
    EXPECT_EQ(*old, 2);
    EXPECT_EQ(*it, 3);
    ++it;
    EXPECT_EQ(*it, 65535);
    // Advancing past 65535 reaches end() rather than wrapping to 0.
    ++it;
    EXPECT_TRUE(it == s.end());
    const CompactSet empty;
    EXPECT_TRUE(empty.begin() == empty.end());
}

TEST(CompactSet, MisusedIteratorsThrow) {
    struct Case {
        const char* what;
        void (*use)();
        const char* line;
    };
    // Every misuse throws an Exception whose detail is "Bad parent in iterator" and also prints
    // one line to stdout. Advancing end() gives the same null-parent line as an iterator made
    // without a set.
    const std::vector<Case> cases = {
        {"dereference without a set", [] { (void)*CompactSet::iterator(); },
         "bad CompactSet iterator, parent is null in prefix ++\n"},
        {"post-increment without a set", [] { CompactSet::iterator it; it++; },
         "bad CompactSet iterator, parent is null in prefix ++\n"},
        {"pre-increment without a set", [] { CompactSet::iterator it; ++it; },
         "bad CompactSet iterator, parent is null in postfix ++\n"},
        {"advance past the end",
         [] {
             const CompactSet s = FromRanges({{1, 1}});
             auto it = s.end();
             it++;
         },
         "bad CompactSet iterator, parent is null in postfix ++\n"},
    };
    for (const Case& c : cases) {
        // Stdout is captured around each case, so the printed line can be compared exactly.
        testing::internal::CaptureStdout();
        try {
            c.use();
            ADD_FAILURE() << c.what;
        } catch (const CompactSet::Exception& e) {
            EXPECT_EQ(e.detail, "Bad parent in iterator") << c.what;
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.what;
    }
}

// Values drawn near both ends of the number space and from a few narrow bands, so merges, splits and the
// wrap point are hit often.
uint16_t DrawValue(std::mt19937& rng) {
    // Each of the four draws has equal odds.
    switch (rng() % 4) {
        case 0: return static_cast<uint16_t>(rng() % 40);
        case 1: return static_cast<uint16_t>(65535 - rng() % 40);
        case 2: return static_cast<uint16_t>(30000 + rng() % 60);
        default: return static_cast<uint16_t>(rng());
    }
}

void ExpectMatches(const CompactSet& s, const std::set<uint16_t>& model) {
    // The checks go from structure to content: canonical ranges, then count, then every value,
    // then the byte round trip.
    ExpectCanonical(s);
    ASSERT_EQ(s.Count(), model.size());
    ASSERT_EQ(Values(s), std::vector<uint16_t>(model.begin(), model.end())) << Text(s);
    // The byte form reads back to the same set.
    const std::string bytes = s.ToBytes();
    ASSERT_EQ(bytes.size(), s.ByteSize());
    ASSERT_EQ(CompactSet(bytes.data(), static_cast<uint32_t>(bytes.size())), s);
}

TEST(CompactSet, RandomOperationsMatchAStdSet) {
    // A fixed seed keeps failures reproducible: 60 rounds of 300 steps each.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 60; ++round) {
        CompactSet s;
        std::set<uint16_t> model;
        for (int step = 0; step < 300; ++step) {
            const uint16_t a = DrawValue(rng);
            // Mostly short spans (one may wrap past 65535 and so be empty), now and then a long one.
            const uint16_t b = rng() % 25 ? static_cast<uint16_t>(a + rng() % 12) : DrawValue(rng);
            switch (rng() % 6) {
                case 0:
                    s.Insert(a);
                    model.insert(a);
                    break;
                case 1:
                    s.Erase(a);
                    model.erase(a);
                    break;
                case 2:
                    s.InsertRange(a, b);
                    // The model loops skip reversed spans, matching the set. A 32-bit v keeps v <=
                    // b able to end when b is 65535.
                    for (uint32_t v = a; b >= a && v <= b; ++v) model.insert(static_cast<uint16_t>(v));
                    break;
                case 3:
                    s.EraseRange(a, b);
                    for (uint32_t v = a; b >= a && v <= b; ++v) model.erase(static_cast<uint16_t>(v));
                    break;
                case 4: {
                    ASSERT_EQ(s.Contains(a), model.count(a) == 1);
                    uint32_t inRange = 0;
                    for (uint32_t v = a; b >= a && v <= b; ++v) inRange += model.count(static_cast<uint16_t>(v));
                    ASSERT_EQ(s.CountInRange(a, b), inRange);
                    break;
                }
                default: {
                    // whole starts false for a reversed span, matching ContainsRange(5, 4) being
                    // false.
                    bool whole = b >= a;
                    for (uint32_t v = a; b >= a && v <= b; ++v) whole = whole && model.count(uint16_t(v));
                    // A whole span that lies in one stored range is the same as "all values present" in a
                    // canonical set.
                    ASSERT_EQ(s.ContainsRange(a, b), whole);
                    break;
                }
            }
            // Big sets are compared value by value less often, to keep the test quick.
            if (model.size() < 2000 || step % 25 == 0) {
                ASSERT_NO_FATAL_FAILURE(ExpectMatches(s, model));
            } else {
                ASSERT_NO_FATAL_FAILURE(ExpectCanonical(s));
                ASSERT_EQ(s.Count(), model.size());
            }
        }
        ASSERT_NO_FATAL_FAILURE(ExpectMatches(s, model));
    }
}

TEST(CompactSet, RandomSetAlgebraMatchesAStdSet) {
    std::mt19937 rng(99);
    auto randomSet = [&](std::set<uint16_t>& model) {
        CompactSet s;
        const int n = static_cast<int>(rng() % 30);
        for (int i = 0; i < n; ++i) {
            const uint16_t a = DrawValue(rng);
            // b is clamped at 65535, so these spans never wrap and are never empty.
            const uint16_t b = static_cast<uint16_t>(std::min<uint32_t>(65535, a + rng() % 8u));
            s.InsertRange(a, b);
            for (uint32_t v = a; v <= b; ++v) model.insert(static_cast<uint16_t>(v));
        }
        return s;
    };
    for (int round = 0; round < 400; ++round) {
        std::set<uint16_t> ma, mb;
        const CompactSet a = randomSet(ma);
        const CompactSet b = randomSet(mb);
        std::set<uint16_t> both, onlyA, either, oneOf;
        std::set_intersection(ma.begin(), ma.end(), mb.begin(), mb.end(), std::inserter(both, both.end()));
        std::set_difference(ma.begin(), ma.end(), mb.begin(), mb.end(), std::inserter(onlyA, onlyA.end()));
        std::set_union(ma.begin(), ma.end(), mb.begin(), mb.end(), std::inserter(either, either.end()));
        std::set_symmetric_difference(ma.begin(), ma.end(), mb.begin(), mb.end(),
                                      std::inserter(oneOf, oneOf.end()));
        ASSERT_NO_FATAL_FAILURE(ExpectMatches(a.Intersection(b), both));
        ASSERT_NO_FATAL_FAILURE(ExpectMatches(a.Difference(b), onlyA));
        ASSERT_NO_FATAL_FAILURE(ExpectMatches(a.Union(b), either));
        ASSERT_NO_FATAL_FAILURE(ExpectMatches(a.SymmetricDifference(b), oneOf));
        CompactSet c = a;
        c.AddAll(b);
        ASSERT_EQ(c, a.Union(b));
        c.Assign(a);
        c.RemoveAll(b);
        ASSERT_EQ(c, a.Difference(b));
        // IsSubsetOf must agree with std::includes on the models.
        ASSERT_EQ(a.IsSubsetOf(b), std::includes(mb.begin(), mb.end(), ma.begin(), ma.end()));
        ASSERT_TRUE(a.Intersection(b).IsSubsetOf(a));
    }
}

// A window of recent sequence numbers, as the connection keeps them: its circular highest and lowest are
// the newest and oldest number, wherever the window stands relative to the wrap point.
TEST(CompactSet, RandomWindowsFindTheirCircularEnds) {
    std::mt19937 rng(5);
    for (int round = 0; round < 2000; ++round) {
        const uint32_t start = rng() % 65536;
        // Widths stay below 900, so the gaps between kept values stay under the 1000 that the
        // circular walk accepts.
        const uint32_t width = 1 + rng() % 900;
        CompactSet s;
        std::vector<uint16_t> inOrder;  // window order: oldest first
        for (uint32_t k = 0; k < width; ++k) {
            // The first and last window values are always kept, so they are the expected ends.
            // Inner values are kept about a third of the time, leaving gaps.
            if (k == 0 || k == width - 1 || rng() % 3 == 0) {
                // The modulo wraps window values past 65535 back to 0, so some windows straddle
                // the wrap point.
                const auto v = static_cast<uint16_t>((start + k) % 65536);
                s.Insert(v);
                inOrder.push_back(v);
            }
        }
        SCOPED_TRACE("start " + std::to_string(start) + " width " + std::to_string(width) + ": " + Text(s));
        ASSERT_EQ(s.LowestWrapped(), inOrder.front());
        ASSERT_EQ(s.HighestWrapped(), inOrder.back());
    }
}

}  // namespace
