/*
 * Keeps a set of 16-bit values as a vector of ranges that stay sorted, disjoint and never
 * adjacent, with count_ holding how many values they cover. InsertRange and EraseRange keep both
 * the shape and the count, and the lookups rely on that shape to binary-search the vector. The
 * byte form is four bytes per range, first then last, each big-endian. The Wrapped and Run queries
 * treat 0 to 65535 as a circle on which ranges near both ends form one block.
 */
#include "net/compact_set.h"

#include <algorithm>
#include <cstdio>

// Range ends are worked out in 32-bit signed arithmetic throughout: first - 1 at 0 and last + 1 at 65535
// must not wrap into the other end of the 16-bit space.

namespace {

constexpr int32_t kWrapSpan = 65535;
// Ranges closer than this across the wrap point count as one block in the circular queries.
constexpr int32_t kRunReach = 1000;

// Computed in int32_t so the full range 0-65535 counts 65536.
int32_t Size(const CompactSet::Range& r) { return int32_t(r.last) - int32_t(r.first) + 1; }

CompactSet::Range MakeRange(int32_t first, int32_t last) {
    return CompactSet::Range{static_cast<uint16_t>(first), static_cast<uint16_t>(last)};
}

// Flushes stdout so the line is written before the exception leaves.
[[noreturn]] void BadIterator(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
    throw CompactSet::Exception("Bad parent in iterator");
}

}  // namespace

// The length is checked before the null test, so a null pointer with a length that is not a
// multiple of 4 still throws. Each group goes through InsertRange, so order and overlaps do not
// matter: 5-9 then 1-6 leaves the single range 1-9.
CompactSet::CompactSet(const void* bytes, uint32_t length) {
    if (length % 4 != 0) throw Exception("CompactSet bad initialisation string - len is " + std::to_string(length));
    if (!bytes) return;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (uint32_t offset = 0; offset < length; offset += 4) {
        const uint16_t first = static_cast<uint16_t>(p[offset] << 8 | p[offset + 1]);
        const uint16_t last = static_cast<uint16_t>(p[offset + 2] << 8 | p[offset + 3]);
        if (last < first) {
            char text[32];
            std::snprintf(text, sizeof text, "%u - %u", unsigned(last), unsigned(first));
            throw Exception(std::string("CompactSet bad initialisation string - last > first: ") + text);
        }
        InsertRange(first, last);
    }
}

std::string CompactSet::ToBytes() const {
    std::string out;
    out.reserve(ranges_.size() * 4);
    for (const Range& r : ranges_) {
        out.push_back(static_cast<char>(r.first >> 8));
        out.push_back(static_cast<char>(r.first & 0xFF));
        out.push_back(static_cast<char>(r.last >> 8));
        out.push_back(static_cast<char>(r.last & 0xFF));
    }
    return out;
}

void CompactSet::Insert(uint16_t value) { InsertRange(value, value); }

// Every range from begin to stop overlaps or touches [lo, hi] and is replaced by one range
// covering all of them; already holds their size, so count_ grows only by the new values. With 1-3
// and 6-8, inserting 4-5 leaves 1-8 and adds 2.
void CompactSet::InsertRange(uint16_t first, uint16_t last) {
    if (last < first) return;
    int32_t lo = first;
    int32_t hi = last;
    // The first range that overlaps [lo, hi] or ends right below it.
    auto begin = std::partition_point(ranges_.begin(), ranges_.end(),
                                      [lo](const Range& r) { return int32_t(r.last) + 1 < lo; });
    auto stop = begin;
    int32_t already = 0;
    while (stop != ranges_.end() && int32_t(stop->first) <= hi + 1) {
        lo = std::min(lo, int32_t(stop->first));
        hi = std::max(hi, int32_t(stop->last));
        already += Size(*stop);
        ++stop;
    }
    const auto at = ranges_.erase(begin, stop);
    ranges_.insert(at, MakeRange(lo, hi));
    count_ += static_cast<uint32_t>(hi - lo + 1 - already);
}

void CompactSet::Erase(uint16_t value) { EraseRange(value, value); }

// Each overlapping range gives its overlap back from count_ and is then trimmed, split or removed.
// Erasing 4-5 from 1-9 leaves 1-3 and 6-9 and takes 2 from the count.
void CompactSet::EraseRange(uint16_t first, uint16_t last) {
    if (last < first) return;
    const int32_t lo = first;
    const int32_t hi = last;
    auto it = std::partition_point(ranges_.begin(), ranges_.end(),
                                   [lo](const Range& r) { return int32_t(r.last) < lo; });
    while (it != ranges_.end() && int32_t(it->first) <= hi) {
        const Range r = *it;
        const int32_t overlapLo = std::max(lo, int32_t(r.first));
        const int32_t overlapHi = std::min(hi, int32_t(r.last));
        count_ -= static_cast<uint32_t>(overlapHi - overlapLo + 1);
        const bool keepLower = int32_t(r.first) < lo;
        const bool keepUpper = int32_t(r.last) > hi;
        if (keepLower && keepUpper) {
            it->last = static_cast<uint16_t>(lo - 1);
            ranges_.insert(it + 1, MakeRange(hi + 1, r.last));
            return;  // a range holding values on both sides is the only one the span touches
        }
        if (keepLower) {
            it->last = static_cast<uint16_t>(lo - 1);
            ++it;
        } else if (keepUpper) {
            it->first = static_cast<uint16_t>(hi + 1);
            ++it;
        } else {
            it = ranges_.erase(it);
        }
    }
}

bool CompactSet::Contains(uint16_t value) const { return ContainsRange(value, value); }

bool CompactSet::ContainsRange(uint16_t first, uint16_t last) const {
    if (last < first) return false;
    // The last range starting at or below first is the only candidate.
    auto it = std::partition_point(ranges_.begin(), ranges_.end(),
                                   [first](const Range& r) { return r.first <= first; });
    if (it == ranges_.begin()) return false;
    --it;
    // Ranges never touch, so one range must cover the whole span: with 1-3 and 5-9, the spans 2-3
    // and 6-9 are contained but 3-5 is not.
    return last <= it->last;
}

bool CompactSet::IsSubsetOf(const CompactSet& other) const {
    return std::all_of(ranges_.begin(), ranges_.end(),
                       [&other](const Range& r) { return other.ContainsRange(r.first, r.last); });
}

uint32_t CompactSet::CountInRange(uint16_t first, uint16_t last) const {
    uint32_t total = 0;
    if (last < first) return 0;
    for (const Range& r : ranges_) {
        const int32_t lo = std::max(int32_t(first), int32_t(r.first));
        const int32_t hi = std::min(int32_t(last), int32_t(r.last));
        if (lo <= hi) total += static_cast<uint32_t>(hi - lo + 1);
    }
    return total;
}

// Walks both sorted vectors together, keeping each pair's overlap and moving past the range that
// ends first; on equal ends j moves, and i follows at the next step. {1-5, 8-9} with {3-8} gives
// 3-5 and 8.
CompactSet CompactSet::Intersection(const CompactSet& other) const {
    CompactSet result;
    size_t i = 0;
    size_t j = 0;
    while (i < ranges_.size() && j < other.ranges_.size()) {
        const Range& x = ranges_[i];
        const Range& y = other.ranges_[j];
        const uint16_t start = std::max(x.first, y.first);
        const uint16_t end = std::min(x.last, y.last);
        if (start <= end) result.InsertRange(start, end);
        if (x.last < y.last)
            ++i;
        else
            ++j;
    }
    return result;
}

CompactSet CompactSet::Difference(const CompactSet& other) const {
    CompactSet result(*this);
    result.RemoveAll(other);
    return result;
}

CompactSet CompactSet::Union(const CompactSet& other) const {
    CompactSet result(*this);
    result.AddAll(other);
    return result;
}

CompactSet CompactSet::SymmetricDifference(const CompactSet& other) const {
    CompactSet result = Difference(other);
    result.AddAll(other.Difference(*this));
    return result;
}

void CompactSet::AddAll(const CompactSet& other) {
    // Returning early keeps the loop from inserting into the vector it walks.
    if (&other == this) return;
    for (const Range& r : other.ranges_) InsertRange(r.first, r.last);
}

void CompactSet::RemoveAll(const CompactSet& other) {
    // Clearing directly keeps EraseRange from changing the vector the loop walks.
    if (&other == this) {
        ranges_.clear();
        count_ = 0;
        return;
    }
    for (const Range& r : other.ranges_) EraseRange(r.first, r.last);
}

void CompactSet::IntersectWith(const CompactSet& other) { *this = Intersection(other); }

void CompactSet::SymmetricDifferenceWith(const CompactSet& other) { *this = SymmetricDifference(other); }

void CompactSet::Assign(const CompactSet& other) { *this = other; }

// span runs from the first range's end to the last range's start, and gapAcrossWrap runs from the
// last range's end round past 65535 to the first range's start. With 0-10 and 65500-65535 they are
// 65490 and 0, so the set wraps; a single range never does. The set must not be empty.
bool CompactSet::IsWrapping() const {
    const Range& f = ranges_.front();
    const Range& l = ranges_.back();
    const int32_t span = int32_t(l.first) - int32_t(f.last);
    const int32_t gapAcrossWrap = int32_t(f.first) - int32_t(l.last) + kWrapSpan;
    return span > gapAcrossWrap;
}

// On a wrapped set, follows ranges from the first while each starts within kRunReach of the value
// reached, and returns the end of the last one: 0-10, 500-600 and 65000-65535 give 600. An empty
// set gives 0.
uint16_t CompactSet::HighestWrapped() const {
    if (ranges_.empty()) return 0;
    if (!IsWrapping()) return ranges_.back().last;
    int32_t result = ranges_.front().last;
    for (size_t i = 1; i < ranges_.size(); ++i) {
        if (int32_t(ranges_[i].first) > result + kRunReach) break;
        result = ranges_[i].last;
    }
    return static_cast<uint16_t>(result);
}

// Mirrors HighestWrapped, walking back from the last range; the same set gives 65000.
uint16_t CompactSet::LowestWrapped() const {
    if (ranges_.empty()) return 0;
    if (!IsWrapping()) return ranges_.front().first;
    int32_t result = ranges_.back().first;
    for (size_t i = ranges_.size() - 1; i-- > 0;) {
        if (int32_t(ranges_[i].last) < result - kRunReach) break;
        result = ranges_[i].first;
    }
    return static_cast<uint16_t>(result);
}

// With no range ending at 65535, the result is the first range. Otherwise at walks back over
// ranges within kRunReach of each other, and the result is the range it stops on, plus the first
// range only when at never moved and the set starts at 0. So 0-5 with 65530-65535 gives both
// ranges, and 100-200, 65000-65100, 65500-65535 gives 65000-65100.
CompactSet CompactSet::LowestRun() const {
    CompactSet result;
    if (ranges_.empty()) return result;
    const Range& f = ranges_.front();
    if (ranges_.back().last != 65535) {
        result.InsertRange(f.first, f.last);
        return result;
    }
    size_t at = ranges_.size() - 1;
    while (at > 0 && int32_t(ranges_[at - 1].last) >= int32_t(ranges_[at].first) - kRunReach) --at;
    result.InsertRange(ranges_[at].first, ranges_[at].last);
    if (at == ranges_.size() - 1 && f.first == 0) result.InsertRange(f.first, f.last);
    return result;
}

void CompactSet::Print(std::ostream& out) const {
    if (count_ == 0) {
        out << "<empty>";
        return;
    }
    for (size_t i = 0; i < ranges_.size(); ++i) {
        if (i) out << ' ';
        out << ranges_[i];
    }
}

CompactSet::iterator CompactSet::begin() const {
    if (ranges_.empty()) return end();
    return iterator(this, 0, ranges_.front().first);
}

// Value 0 past the last range is what Advance sets on leaving the last range, so a full walk ends
// equal to end().
CompactSet::iterator CompactSet::end() const { return iterator(this, ranges_.size(), 0); }

uint16_t CompactSet::iterator::operator*() const {
    if (!parent_) BadIterator("bad CompactSet iterator, parent is null in prefix ++\n");
    return value_;
}

// Moves to the next range's first value after a range's last; ++value_ runs only below last, so it
// never wraps past 65535.
void CompactSet::iterator::Advance() {
    if (!parent_ || range_ >= parent_->ranges_.size())
        BadIterator("bad CompactSet iterator, parent is null in postfix ++\n");
    const std::vector<Range>& ranges = parent_->ranges_;
    if (value_ == ranges[range_].last) {
        ++range_;
        value_ = range_ < ranges.size() ? ranges[range_].first : 0;
    } else {
        ++value_;
    }
}

CompactSet::iterator& CompactSet::iterator::operator++() {
    Advance();
    return *this;
}

CompactSet::iterator CompactSet::iterator::operator++(int) {
    if (!parent_) BadIterator("bad CompactSet iterator, parent is null in prefix ++\n");
    iterator old = *this;
    Advance();
    return old;
}

bool CompactSet::iterator::operator==(const iterator& other) const {
    return parent_ == other.parent_ && range_ == other.range_ && value_ == other.value_;
}

std::ostream& operator<<(std::ostream& out, const CompactSet::Range& range) {
    return out << range.first << '-' << range.last;
}
