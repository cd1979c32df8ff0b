#pragma once
// The swap-pair walk shared by the generic bit reversal and the SSE builds' pair kernel. Included only by
// build files: internal linkage.
//
// Index i = h n/2 + 2k + l (top bit h, bottom bit l) goes to l n/2 + 2 rev(k) + h. A pair entry 4k, 4j
// names values 2k and 2j.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
namespace fftpermute {

// Elements of Bytes bytes at an untyped base, moved whole and never looked at.
template <size_t Bytes>
inline void moveElement(const void* src, size_t from, void* dst, size_t to)
{
    std::memcpy(static_cast<unsigned char*>(dst) + Bytes * to, static_cast<const unsigned char*>(src) + Bytes * from, Bytes);
}

template <size_t Bytes>
inline void swapElements(void* data, size_t a, size_t b)
{
    unsigned char x[Bytes], y[Bytes];
    unsigned char* base = static_cast<unsigned char*>(data);
    std::memcpy(x, base + Bytes * a, Bytes);
    std::memcpy(y, base + Bytes * b, Bytes);
    std::memcpy(base + Bytes * a, y, Bytes);
    std::memcpy(base + Bytes * b, x, Bytes);
}

// Complex floats: 8-byte elements at a float array.
inline void move(const float* src, size_t from, float* dst, size_t to) { moveElement<8>(src, from, dst, to); }
inline void swap(float* data, size_t a, size_t b) { swapElements<8>(data, a, b); }

// Calls pair(v, w) for every pair entry and single(v) for value 0 and every single entry (values v, w).
template <class Pair, class Single>
inline void walk(const int32_t* table, Pair pair, Single single)
{
    size_t i = 0;
    for (; table[i] != 0; i += 2) pair(static_cast<size_t>(table[i]) / 2, static_cast<size_t>(table[i + 1]) / 2);
    single(0);
    for (++i; table[i] != 0; ++i) single(static_cast<size_t>(table[i]) / 2);
}

// n elements of Bytes bytes; below 4 nothing moves.
template <size_t Bytes>
inline void inPlaceOf(void* data, size_t n, const int32_t* table)
{
    if (n < 4) return;
    const size_t h = n / 2;
    walk(
        table,
        [&](size_t v, size_t w) {
            swapElements<Bytes>(data, v, w);
            swapElements<Bytes>(data, v + 1, h + w);
            swapElements<Bytes>(data, h + v, w + 1);
            swapElements<Bytes>(data, h + v + 1, h + w + 1);
        },
        [&](size_t v) { swapElements<Bytes>(data, v + 1, h + v); });
}

// n elements of Bytes bytes, n >= 1; below 8 the table is not read.
template <size_t Bytes>
inline void outOfPlaceOf(const void* src, void* dst, size_t n, const int32_t* table)
{
    const auto move = [&](size_t from, size_t to) { moveElement<Bytes>(src, from, dst, to); };
    if (n < 8) {
        move(0, 0);
        move(n - 1, n - 1);
        if (n == 4) {
            move(2, 1);
            move(1, 2);
        }
        return;
    }
    const size_t h = n / 2;
    walk(
        table,
        [&](size_t v, size_t w) {
            move(w, v);
            move(v, w);
            move(h + w, v + 1);
            move(v + 1, h + w);
            move(w + 1, h + v);
            move(h + v, w + 1);
            move(h + w + 1, h + v + 1);
            move(h + v + 1, h + w + 1);
        },
        [&](size_t v) {
            move(v, v);
            move(h + v, v + 1);
            move(v + 1, h + v);
            move(h + v + 1, h + v + 1);
        });
}

inline void inPlace(float* data, size_t n, const int32_t* table) { inPlaceOf<8>(data, n, table); }
inline void outOfPlace(const float* src, float* dst, size_t n, const int32_t* table) { outOfPlaceOf<8>(src, dst, n, table); }

}  // namespace fftpermute
}  // namespace
