#pragma once
// The swap-pair walk shared by the generic bit reversal and the SSE builds' pair kernel. Included only by
// build files: internal linkage.
//
// Index i = h n/2 + 2k + l (top bit h, bottom bit l) goes to l n/2 + 2 rev(k) + h. A pair entry 4k, 4j
// names values 2k and 2j.

#include <cstdint>
#include <cstring>

namespace {
namespace fftpermute {

inline void move(const float* src, size_t from, float* dst, size_t to) { std::memcpy(dst + 2 * to, src + 2 * from, 8); }

inline void swap(float* data, size_t a, size_t b)
{
    uint64_t x, y;
    std::memcpy(&x, data + 2 * a, 8);
    std::memcpy(&y, data + 2 * b, 8);
    std::memcpy(data + 2 * a, &y, 8);
    std::memcpy(data + 2 * b, &x, 8);
}

// Calls pair(v, w) for every pair entry and single(v) for value 0 and every single entry (values v, w).
template <class Pair, class Single>
inline void walk(const int32_t* table, Pair pair, Single single)
{
    size_t i = 0;
    for (; table[i] != 0; i += 2) pair(static_cast<size_t>(table[i]) / 2, static_cast<size_t>(table[i + 1]) / 2);
    single(0);
    for (++i; table[i] != 0; ++i) single(static_cast<size_t>(table[i]) / 2);
}

inline void inPlace(float* data, size_t n, const int32_t* table)
{
    if (n < 4) return;
    const size_t h = n / 2;
    walk(
        table,
        [&](size_t v, size_t w) {
            swap(data, v, w);
            swap(data, v + 1, h + w);
            swap(data, h + v, w + 1);
            swap(data, h + v + 1, h + w + 1);
        },
        [&](size_t v) { swap(data, v + 1, h + v); });
}

inline void outOfPlace(const float* src, float* dst, size_t n, const int32_t* table)
{
    if (n < 8) {
        move(src, 0, dst, 0);
        move(src, n - 1, dst, n - 1);
        if (n == 4) {
            move(src, 2, dst, 1);
            move(src, 1, dst, 2);
        }
        return;
    }
    const size_t h = n / 2;
    walk(
        table,
        [&](size_t v, size_t w) {
            move(src, w, dst, v);
            move(src, v, dst, w);
            move(src, h + w, dst, v + 1);
            move(src, v + 1, dst, h + w);
            move(src, w + 1, dst, h + v);
            move(src, h + v, dst, w + 1);
            move(src, h + w + 1, dst, h + v + 1);
            move(src, h + v + 1, dst, h + w + 1);
        },
        [&](size_t v) {
            move(src, v, dst, v);
            move(src, h + v, dst, v + 1);
            move(src, v + 1, dst, h + v);
            move(src, h + v + 1, dst, h + v + 1);
        });
}

}  // namespace fftpermute
}  // namespace
