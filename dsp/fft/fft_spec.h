#pragma once
// The set-up record of a power-of-two complex FFT, and the sizes derived from it.
//
// One block holds the record and all of its tables: the record at the block's first 32-byte boundary,
// the bit-reversal table directly behind it, every other table on a 32-byte boundary. The real FFT's
// record repeats these fields in the same places, so the bit-reversal and large-order kernels take either.
//
// Directions: "forward" is the exponent +1 transform, "inverse" the exponent -1 transform. Every twiddle
// table holds the exponent -1 factor as (cosine, negated sine); the forward kernels use its conjugate.

#include <cstddef>
#include <cstdint>

struct DspFftSpec {
    int32_t tag;                // dspFftSpecTag while valid; 0 when refused or freed
    int32_t order;              // log2 of the length, 0 to 27
    int32_t scaleInverse;       // 1: the exponent -1 transform multiplies its result by `scale` (flags 1, 4)
    int32_t scaleForward;       // 1: the exponent +1 transform multiplies its result by `scale` (flags 2, 4)
    float scale;                // 1/n, or 1/sqrt(n) for flag 4; 0 for flag 8
    int32_t hint;               // stored, never read
    int32_t workBytes;          // work buffer a transform needs from a 32-byte boundary; 0 for none
    int32_t allocatedByCreate;  // 1 when dspFftCreate allocated the block
    int32_t spareWord;          // unused
    int32_t pointerAlignment;   // unused: the pointers below are 8 bytes and 8-byte aligned
    int32_t* bitReversal;       // 8-byte pointer: the bit-reversal table, right behind the record
    float* twiddles;            // 8-byte pointer: the direct tier's table, or the large tier's leaf table
    float* quarterTwiddles;     // 8-byte pointer: n/4 (cos, -sin) pairs of the generic blocked orders 11, 12
    void* spare[3];             // 8-byte pointers, unused here; the real FFT keeps its recombination tables here
    float* columnTwiddles[3];   // 8-byte pointers, per split depth: the generic build's column-FFT tables
    float* levelTables[3];      // 8-byte pointers, per split depth: the cross-stage tables
};
static_assert(offsetof(DspFftSpec, tag) == 0 && offsetof(DspFftSpec, order) == 4);
static_assert(offsetof(DspFftSpec, scaleInverse) == 8 && offsetof(DspFftSpec, scaleForward) == 12);
static_assert(offsetof(DspFftSpec, scale) == 16 && offsetof(DspFftSpec, hint) == 20);
static_assert(offsetof(DspFftSpec, workBytes) == 24 && offsetof(DspFftSpec, allocatedByCreate) == 28);
static_assert(offsetof(DspFftSpec, spareWord) == 32 && offsetof(DspFftSpec, bitReversal) == 40);
static_assert(offsetof(DspFftSpec, twiddles) == 48 && offsetof(DspFftSpec, quarterTwiddles) == 56);
static_assert(offsetof(DspFftSpec, spare) == 64 && offsetof(DspFftSpec, columnTwiddles) == 88);
static_assert(offsetof(DspFftSpec, levelTables) == 112 && sizeof(DspFftSpec) == 136);

inline constexpr int32_t dspFftSpecTag = 4;

// Usable orders 0 to 27; orders up to 30 pass the first range check and are then refused.
inline constexpr int dspFftMaxOrder = 27;

inline constexpr int dspAlign32(int bytes) { return (bytes + 31) & ~31; }

// Bytes of the record, which the set-up zeroes.
inline constexpr int dspFftHeaderBytes = static_cast<int>(sizeof(DspFftSpec));
// The block of orders 0 to 5: the record and room to place it on a 32-byte boundary.
inline constexpr int dspFftSmallSpecBytes = dspFftHeaderBytes + 32;
// What a block with tables adds to them: room to place the record, and the tables behind it, on
// 32-byte boundaries.
inline constexpr int dspFftHeaderSlackBytes = dspAlign32(dspFftHeaderBytes) + 32;
static_assert(dspFftSmallSpecBytes == 168 && dspFftHeaderSlackBytes == 192);

// Bytes reserved for a table of n/4 + 1 words or floats (the bit-reversal table, the sine table).
inline constexpr int dspFftQuarterTableBytes(int order) { return dspAlign32(4 * ((1 << order) / 4) + 4); }
// Bytes reserved for the direct tier's twiddle table of an order (either build's layout fits).
inline constexpr int dspFftTwiddleTableBytes(int order) { return (8 * (1 << order) + 39) & ~31; }

inline uint8_t* dspAlignUp32(void* p)
{
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 31) & ~uintptr_t{31});
}
inline const uint8_t* dspAlignUp32(const void* p)
{
    return reinterpret_cast<const uint8_t*>((reinterpret_cast<uintptr_t>(p) + 31) & ~uintptr_t{31});
}
