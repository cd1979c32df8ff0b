#pragma once
// Walks over sets of sequence numbers in circular order.
//
// A peer's unacknowledged numbers all lie in the 65535 numbers before its next send number, so circular
// order from that number is oldest first, on either side of the wrap from 65535 to 0.

#include "net/compact_set.h"

#include <algorithm>
#include <cstdint>

namespace ZELNet {

// Calls visit(v) for the set's values in the order origin, origin + 1, ..., 65535, 0, ..., origin - 1, until
// it returns false. False when the walk was cut short.
template <class Visit>
bool WalkFrom(const CompactSet& set, uint16_t origin, Visit&& visit) {
    const std::vector<CompactSet::Range>& ranges = set.Ranges();
    for (const CompactSet::Range& r : ranges) {
        if (r.last < origin) continue;
        for (uint32_t v = std::max<uint32_t>(r.first, origin); v <= r.last; ++v)
            if (!visit(static_cast<uint16_t>(v))) return false;
    }
    for (const CompactSet::Range& r : ranges) {
        if (r.first >= origin) break;
        for (uint32_t v = r.first; v <= std::min<uint32_t>(r.last, origin - 1u); ++v)
            if (!visit(static_cast<uint16_t>(v))) return false;
    }
    return true;
}

// The value a walk from origin reaches last (the newest); origin - 1 for the empty set.
uint16_t LastFrom(const CompactSet& set, uint16_t origin);

// The unbroken run of values from start on (start, start + 1, ..., across the wrap); empty when start is
// not in the set.
CompactSet RunFrom(const CompactSet& set, uint16_t start);

// Where v comes in a walk from origin: 0 for origin itself, 65535 for origin - 1.
inline uint16_t PlaceFrom(uint16_t origin, uint16_t v) { return static_cast<uint16_t>(v - origin); }

}  // namespace ZELNet
