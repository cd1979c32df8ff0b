#pragma once
// The set-up record of a real FFT of N = 2^order points, and the sizes derived from it.
//
// Above its codelet orders a real transform is a complex FFT of h = N/2 points over the samples read as
// complex pairs, then a recombination pass. The record therefore repeats the complex FFT's record field
// for field, with the same offsets, and the complex kernels take it as their own spec for the half-length
// transform (dspRealFftComplexSpec): the scale flag the complex kernels read for their exponent -1
// transform is this record's scaleForward, the one for +1 its scaleInverse, and the factor is 1/N of the
// real length. The two recombination tables sit in slots the complex FFT leaves spare.
//
// One block holds the record and its tables: the record at the block's first 32-byte boundary, the
// half-length bit-reversal table right behind it, every other table on a 32-byte boundary: the complex
// twiddle (or large-order) tables, then the forward and the inverse recombination tables.

#include <cstddef>
#include <cstdint>

#include "dsp/fft/fft_spec.h"
#include "dsp/processor.h"

// may_alias: the complex kernels read the same bytes as a DspFftSpec.
struct __attribute__((may_alias)) DspRealFftSpec {
    int32_t tag;                // dspRealFftSpecTag while valid; 0 when refused or freed
    int32_t order;              // log2 N, 0 to 27
    int32_t scaleForward;       // 1: the forward transform (exponent -1) multiplies by `scale` (flags 1, 4)
    int32_t scaleInverse;       // 1: the inverse transform (exponent +1) multiplies by `scale` (flags 2, 4)
    float scale;                // 1/N, or 1/sqrt(N) for flag 4; 0 for flag 8
    int32_t hint;               // stored, never read
    int32_t workBytes;          // work buffer a transform needs from a 32-byte boundary; 0 for none
    int32_t ownsBlock;          // 1 when dspRealFftCreate allocated the block
    int32_t spareWord;          // unused
    int32_t pointerAlignment;   // unused: the pointers below are 8 bytes and 8-byte aligned
    int32_t* bitReversal;       // 8-byte pointer: bit-reversal table of the h-point FFT; null below order 7
    float* twiddles;            // 8-byte pointer: its twiddle table, or the large tier's leaf table
    float* quarterTwiddles;     // 8-byte pointer: large tier, set by the complex table builder
    void* spare;                // 8-byte pointer, unused
    float* recombForward;       // 8-byte pointer: forward recombination table; null for codelet orders
    float* recombInverse;       // 8-byte pointer: inverse recombination table; null for codelet orders
    float* columnTwiddles[3];   // 8-byte pointers: large tier, set by the complex table builder
    float* levelTables[3];      // 8-byte pointers: likewise
};
static_assert(offsetof(DspRealFftSpec, tag) == offsetof(DspFftSpec, tag));
static_assert(offsetof(DspRealFftSpec, order) == offsetof(DspFftSpec, order));
static_assert(offsetof(DspRealFftSpec, scaleForward) == offsetof(DspFftSpec, scaleInverse));
static_assert(offsetof(DspRealFftSpec, scaleInverse) == offsetof(DspFftSpec, scaleForward));
static_assert(offsetof(DspRealFftSpec, scale) == offsetof(DspFftSpec, scale));
static_assert(offsetof(DspRealFftSpec, workBytes) == offsetof(DspFftSpec, workBytes));
static_assert(offsetof(DspRealFftSpec, bitReversal) == offsetof(DspFftSpec, bitReversal));
static_assert(offsetof(DspRealFftSpec, twiddles) == offsetof(DspFftSpec, twiddles));
static_assert(offsetof(DspRealFftSpec, quarterTwiddles) == offsetof(DspFftSpec, quarterTwiddles));
static_assert(offsetof(DspRealFftSpec, spare) == offsetof(DspFftSpec, spare));
static_assert(offsetof(DspRealFftSpec, recombForward) == offsetof(DspFftSpec, spare) + 8);
static_assert(offsetof(DspRealFftSpec, recombInverse) == offsetof(DspFftSpec, spare) + 16);
static_assert(offsetof(DspRealFftSpec, columnTwiddles) == offsetof(DspFftSpec, columnTwiddles));
static_assert(offsetof(DspRealFftSpec, levelTables) == offsetof(DspFftSpec, levelTables));
static_assert(sizeof(DspRealFftSpec) == sizeof(DspFftSpec) && sizeof(DspRealFftSpec) == 136);

inline constexpr int32_t dspRealFftSpecTag = 6;

// The record seen as the spec of its half-length complex FFT.
inline const DspFftSpec* dspRealFftComplexSpec(const DspRealFftSpec* spec) { return reinterpret_cast<const DspFftSpec*>(spec); }
inline DspFftSpec* dspRealFftComplexSpec(DspRealFftSpec* spec) { return reinterpret_cast<DspFftSpec*>(spec); }

// Bytes of the record, which the set-up zeroes.
inline constexpr int dspRealFftHeaderBytes = static_cast<int>(sizeof(DspRealFftSpec));
// The block of a codelet order: the record and room to place it on a 32-byte boundary.
inline constexpr int dspRealFftSmallSpecBytes = dspRealFftHeaderBytes + 32;
// What a block with tables adds to them: room to place the record, and the tables behind it.
inline constexpr int dspRealFftHeaderSlackBytes = dspAlign32(dspRealFftHeaderBytes) + 32;
static_assert(dspRealFftSmallSpecBytes == 168 && dspRealFftHeaderSlackBytes == 192);

// The largest order each level runs through a real codelet (generic first); above it the transforms
// run a complex FFT of order - 1: a codelet up to order 5, then the tiers of dsp/fft/fft_plan.h.
inline constexpr int dspRealFftCodeletLimit[dspLevelCount] = {5, 4, 4, 4, 4, 4};
