#pragma once
// A bounded list of (position, value) pairs, kept in the order added; the pitch tracker's lists are
// ascending in position. Room for one frame's worth of pairs; a pair that does not fit is dropped, so
// nothing is ever written past the end.

#include <array>
#include <cstdint>

class PeakList {
public:
    static constexpr int kCapacity = 320;

    struct NearestResult {
        int index;     // -1 for an empty list
        int distance;  // absolute; 0 for an empty list
    };

    int Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    int32_t Position(int i) const { return positions_[i]; }
    float Value(int i) const { return values_[i]; }
    int32_t LastPosition() const { return positions_[count_ - 1]; }
    float LastValue() const { return values_[count_ - 1]; }
    bool Contains(int32_t position) const;

    void Clear() { count_ = 0; }
    void PushBack(int32_t position, float value);
    void Append(int n, const int32_t* positions, const float* values);
    void AppendList(const PeakList& other);
    void PushFront(int32_t position, float value);
    // Inserts as many of the n pairs as fit at the front, in their order.
    void PrependN(int n, const int32_t* positions, const float* values);
    void DropFirst();
    // other := the position-ordered merge of this list and other; a position both hold keeps other's pair.
    void Merge(PeakList& other) const;
    // Adds delta to every position.
    void Shift(int32_t delta);
    // The pair nearest x; on a tie the earlier pair wins.
    NearestResult Nearest(int32_t x) const;

private:
    std::array<int32_t, kCapacity> positions_{};
    std::array<float, kCapacity> values_{};
    int count_ = 0;
};
