/*
 * Implements the bounded peak list as two parallel arrays and a count. Every insertion goes
 * through PushBack or PrependN, which stop at kCapacity and silently drop whatever does not fit.
 * Merge walks two position-ordered lists together and writes the result into its argument. Nearest
 * and Contains scan the list linearly.
 */
#include "codec/peak_list.h"

#include <algorithm>
#include <cstdlib>

bool PeakList::Contains(int32_t position) const
{
    for (int i = 0; i < count_; ++i)
        if (positions_[i] == position) return true;
    return false;
}

void PeakList::PushBack(int32_t position, float value)
{
    // A full list ignores the pair, and the caller is not told.
    if (count_ >= kCapacity) return;
    positions_[count_] = position;
    values_[count_] = value;
    ++count_;
}

void PeakList::Append(int n, const int32_t* positions, const float* values)
{
    for (int i = 0; i < n; ++i) PushBack(positions[i], values[i]);
}

void PeakList::AppendList(const PeakList& other)
{
    Append(other.count_, other.positions_.data(), other.values_.data());
}

void PeakList::PushFront(int32_t position, float value)
{
    PrependN(1, &position, &value);
}

void PeakList::PrependN(int n, const int32_t* positions, const float* values)
{
    // Only the free room is used. With count_ at 319 and n at 3, one pair goes in: the first of
    // the three.
    n = std::min(n, kCapacity - count_);
    if (n <= 0) return;
    // copy_backward moves the existing pairs up by n starting from the end, so the overlapping
    // ranges are not overwritten before they are read.
    std::copy_backward(positions_.begin(), positions_.begin() + count_, positions_.begin() + count_ + n);
    std::copy_backward(values_.begin(), values_.begin() + count_, values_.begin() + count_ + n);
    std::copy(positions, positions + n, positions_.begin());
    std::copy(values, values + n, values_.begin());
    count_ += n;
}

void PeakList::DropFirst()
{
    if (count_ == 0) return;
    std::copy(positions_.begin() + 1, positions_.begin() + count_, positions_.begin());
    std::copy(values_.begin() + 1, values_.begin() + count_, values_.begin());
    --count_;
}

void PeakList::Merge(PeakList& other) const
{
    PeakList merged;
    int a = 0, b = 0;
    while (a < count_ || b < other.count_) {
        // Takes from this list while its position is smaller. On an equal position this list's
        // pair is skipped and other's is kept, so {2,5} merged with {5,7} gives 2, 5 with other's
        // value, then 7.
        if (b >= other.count_ || (a < count_ && positions_[a] < other.positions_[b])) {
            merged.PushBack(positions_[a], values_[a]);
            ++a;
        } else {
            if (a < count_ && positions_[a] == other.positions_[b]) ++a;
            merged.PushBack(other.positions_[b], other.values_[b]);
            ++b;
        }
    }
    // merged is built apart from other so other can still be read during the merge. A result
    // longer than the capacity loses its tail.
    other = merged;
}

void PeakList::Shift(int32_t delta)
{
    for (int i = 0; i < count_; ++i) positions_[i] += delta;
}

PeakList::NearestResult PeakList::Nearest(int32_t x) const
{
    NearestResult best{-1, 0};
    for (int i = 0; i < count_; ++i) {
        // With positions 3 and 7 and x at 5, both are 2 away, and the strict less-than keeps index
        // 0.
        const int d = std::abs(positions_[i] - x);
        if (best.index < 0 || d < best.distance) best = {i, d};
    }
    return best;
}
