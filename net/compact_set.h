#pragma once
// A set of 16-bit sequence numbers kept as sorted, merged inclusive ranges.
//
// Plain numeric order everywhere, except the circular queries (HighestWrapped, LowestWrapped, LowestRun),
// which treat a run of numbers crossing 65535 -> 0 as one block. The byte form (4 bytes per range, first and
// last big-endian, no header) is the payload of an acknowledgement datagram.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class CompactSet {
public:
    struct Range {
        uint16_t first;
        uint16_t last;
        bool operator==(const Range& other) const { return first == other.first && last == other.last; }
        bool operator!=(const Range& other) const { return !(*this == other); }
    };

    // Thrown by value for malformed byte forms and misused iterators.
    class Exception {
    public:
        explicit Exception(std::string text) : detail(std::move(text)) {}
        std::string name = "CompactSet Exception";
        std::string detail;
    };

    // Walks the values in ascending order. The end position is (set, past the last range, value 0).
    class iterator {
    public:
        iterator() = default;
        uint16_t operator*() const;
        iterator& operator++();
        iterator operator++(int);
        bool operator==(const iterator& other) const;
        bool operator!=(const iterator& other) const { return !(*this == other); }

    private:
        friend class CompactSet;
        iterator(const CompactSet* parent, size_t range, uint16_t value)
            : parent_(parent), range_(range), value_(value) {}
        void Advance();

        const CompactSet* parent_ = nullptr;
        size_t range_ = 0;
        uint16_t value_ = 0;
    };

    CompactSet() = default;
    // Reads the byte form; entries may come in any order, overlap or touch. Throws Exception for a length
    // that is not a multiple of 4 or an entry whose last is below its first.
    CompactSet(const void* bytes, uint32_t length);

    std::string ToBytes() const;
    uint32_t ByteSize() const { return static_cast<uint32_t>(ranges_.size() * 4); }
    uint32_t Count() const { return count_; }
    const std::vector<Range>& Ranges() const { return ranges_; }

    void Insert(uint16_t value);
    // Nothing when last < first.
    void InsertRange(uint16_t first, uint16_t last);
    void Erase(uint16_t value);
    // Nothing when last < first.
    void EraseRange(uint16_t first, uint16_t last);

    bool Contains(uint16_t value) const;
    // True when a single stored range holds the whole of [first, last]; false for last < first.
    bool ContainsRange(uint16_t first, uint16_t last) const;
    // True when every range of this set lies inside one range of the other.
    bool IsSubsetOf(const CompactSet& other) const;
    uint32_t CountInRange(uint16_t first, uint16_t last) const;

    CompactSet Intersection(const CompactSet& other) const;
    CompactSet Difference(const CompactSet& other) const;
    CompactSet Union(const CompactSet& other) const;
    CompactSet SymmetricDifference(const CompactSet& other) const;

    void AddAll(const CompactSet& other);
    void RemoveAll(const CompactSet& other);
    void IntersectWith(const CompactSet& other);
    void SymmetricDifferenceWith(const CompactSet& other);
    void Assign(const CompactSet& other);

    // Highest and lowest value in circular order; 0 for the empty set.
    uint16_t HighestWrapped() const;
    uint16_t LowestWrapped() const;
    // The lowest block in circular order; empty for the empty set.
    CompactSet LowestRun() const;

    // "<empty>", or each range as first-last, separated by one space.
    void Print(std::ostream& out) const;

    iterator begin() const;
    iterator end() const;

    bool operator==(const CompactSet& other) const { return ranges_ == other.ranges_; }
    bool operator!=(const CompactSet& other) const { return !(*this == other); }

private:
    // True when the numeric span between the first range's end and the last range's start is larger than
    // the gap across 65535 -> 0.
    bool IsWrapping() const;

    uint32_t count_ = 0;
    std::vector<Range> ranges_;
};

// One range as first-last.
std::ostream& operator<<(std::ostream& out, const CompactSet::Range& range);
