#pragma once
// Helpers of the FFT table builders, included only by their build files: internal linkage, so every
// level file keeps its own copy.

#include <cstddef>
#include <cstdint>

#include "dsp/fft/fft_spec.h"

namespace {
namespace fftmath {

// k with its `bits` low bits reversed.
inline uint32_t reverseBits(uint32_t k, int bits)
{
    uint32_t r = 0;
    for (int b = 0; b < bits; ++b) r |= ((k >> b) & 1u) << (bits - 1 - b);
    return r;
}

// The exponent -1 twiddle of angle 2 pi x / 2^hOrder as (cosine, negated sine), both signed copies of
// entries of the quarter-wave table `sine` of order sineOrder >= hOrder.
struct Twiddle {
    float cos;
    float negSin;
};

inline Twiddle twiddle(const float* sine, int sineOrder, int hOrder, size_t x)
{
    const size_t h = size_t{1} << hOrder, q = h / 4, d = size_t{1} << (sineOrder - hOrder);
    x &= h - 1;
    if (x <= q) return {sine[d * (q - x)], -sine[d * x]};
    if (x <= 2 * q) return {-sine[d * (x - q)], -sine[d * (2 * q - x)]};
    if (x <= 3 * q) return {-sine[d * (3 * q - x)], sine[d * (x - 2 * q)]};
    return {sine[d * (x - 3 * q)], sine[d * (h - x)]};
}

// Eight floats at dst: the cosines of angles a[0..3] of a circle of 2^hOrder, then their negated sines.
inline float* twiddleRows(float* dst, const float* sine, int sineOrder, int hOrder, const size_t a[4])
{
    for (int t = 0; t < 4; ++t) {
        const Twiddle w = twiddle(sine, sineOrder, hOrder, a[t]);
        dst[t] = w.cos;
        dst[4 + t] = w.negSin;
    }
    return dst + 8;
}

// The swap-pair bit-reversal table of an order (order >= 2).
inline uint8_t* buildSwapPairs(int order, int32_t* dst)
{
    const uint32_t m = (1u << order) / 4;
    size_t front = 0, back = m - 1;
    for (uint32_t k = 1; k < m; ++k) {
        const uint32_t j = reverseBits(k, order - 2);
        if (k < j) {
            dst[front++] = static_cast<int32_t>(4 * k);
            dst[front++] = static_cast<int32_t>(4 * j);
        } else if (k == j) {
            dst[back--] = static_cast<int32_t>(4 * k);
        }
    }
    dst[front] = 0;
    dst[m] = 0;
    return dspAlignUp32(dst + m + 1);
}

}  // namespace fftmath
}  // namespace
