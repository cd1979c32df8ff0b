#pragma once
// The recombination-table builders, written once for both layouts (dsp/realfft/realfft.h). Included only
// by the real FFT's build files: internal linkage.

#include <cstddef>
#include <cstdint>

#include "dsp/fft/fft_spec.h"

namespace {
namespace recombtab {

// Bin j's pair: forward (C/2, 1/2 - S/2), the second rounded once from double; inverse (C, -S).
template <bool Forward>
inline void entry(const float* sine, size_t g, size_t quarter, size_t j, float& first, float& second)
{
    const float s = sine[g * j], c = sine[g * (quarter - j)];
    if (Forward) {
        first = c * 0.5f;
        second = static_cast<float>(0.5 - 0.5 * static_cast<double>(s));
    } else {
        first = c;
        second = -s;
    }
}

// Blocks: the SSE layout; else pairs in bin order.
template <bool Forward, bool Blocks>
inline uint8_t* build(int order, const float* sine, int sineOrder, float* dst)
{
    const size_t n = size_t{1} << order, quarter = n / 4, g = size_t{1} << (sineOrder - order);
    if (!Blocks) {
        for (size_t j = 0; j < quarter; ++j) entry<Forward>(sine, g, quarter, j, dst[2 * j], dst[2 * j + 1]);
        return dspAlignUp32(dst + 2 * (quarter > 1 ? quarter : 1));
    }
    static constexpr size_t kLane[4] = {2, 1, 4, 3};
    for (size_t b = 0; 4 * b + 4 <= quarter; ++b)
        for (size_t lane = 0; lane < 4; ++lane)
            entry<Forward>(sine, g, quarter, 4 * b + kLane[lane], dst[8 * b + lane], dst[8 * b + 4 + lane]);
    return dspAlignUp32(dst + 2 * (n > 8 ? quarter : 2));
}

}  // namespace recombtab
}  // namespace
