#pragma once
// Interaural measures of a two-channel rendering: level difference in dB and the lag (in samples) at which
// the right channel best matches the left one.

#include <cmath>
#include <vector>

namespace rendertest {

inline double Energy(const float* x, size_t n)
{
    double e = 0.0;
    for (size_t k = 0; k < n; ++k) e += double(x[k]) * double(x[k]);
    return e;
}

// 10 log10(left energy / right energy).
inline double LevelDifferenceDb(const std::vector<float>& left, const std::vector<float>& right)
{
    return 10.0 * std::log10(Energy(left.data(), left.size()) / Energy(right.data(), right.size()));
}

// The lag d in [-maxLag, maxLag] maximising sum left[n] right[n + d]: positive when the right is later.
inline int BestLag(const std::vector<float>& left, const std::vector<float>& right, int maxLag)
{
    int best = 0;
    double bestValue = -1e300;
    const int n = int(left.size());
    for (int d = -maxLag; d <= maxLag; ++d) {
        double sum = 0.0;
        for (int k = maxLag; k < n - maxLag; ++k) sum += double(left[size_t(k)]) * double(right[size_t(k + d)]);
        if (sum > bestValue) bestValue = sum, best = d;
    }
    return best;
}

}  // namespace rendertest
