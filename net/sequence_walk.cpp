#include "net/sequence_walk.h"

namespace ZELNet {

uint16_t LastFrom(const CompactSet& set, uint16_t origin) {
    const std::vector<CompactSet::Range>& ranges = set.Ranges();
    if (ranges.empty()) return static_cast<uint16_t>(origin - 1);
    // The highest value below the origin, else the highest of all.
    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r)
        if (r->first < origin) return std::min<uint16_t>(r->last, static_cast<uint16_t>(origin - 1));
    return ranges.back().last;
}

CompactSet RunFrom(const CompactSet& set, uint16_t start) {
    CompactSet run;
    const std::vector<CompactSet::Range>& ranges = set.Ranges();
    const auto holder = std::find_if(ranges.begin(), ranges.end(), [start](const CompactSet::Range& r) {
        return r.first <= start && start <= r.last;
    });
    if (holder == ranges.end()) return run;
    run.InsertRange(start, holder->last);
    // A run reaching 65535 goes on from 0, up to the value before the start at most.
    if (holder->last == 65535 && start != 0 && ranges.front().first == 0)
        run.InsertRange(0, std::min<uint16_t>(ranges.front().last, static_cast<uint16_t>(start - 1)));
    return run;
}

}  // namespace ZELNet
