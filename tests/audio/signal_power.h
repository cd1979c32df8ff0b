#pragma once
// The mean power of a stretch of samples, as the capture-path tests measure speech, echo and residue.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeltest {

// Samples [from, to) clipped to the signal; 0 for an empty stretch.
inline double MeanPower(const std::vector<float>& s, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, s.size());
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return to > from ? sum / double(to - from) : 0.0;
}

}  // namespace zeltest
