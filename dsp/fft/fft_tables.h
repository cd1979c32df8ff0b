#pragma once
// Builders of the FFT tables: the quarter-wave sine table every twiddle is copied from, the bit-reversal
// tables (dense, swap-pair, two-level), the radix-4 twiddle tables of the direct tier, and the sizing
// and building of the large tier's tables. The real FFT builds the tables of its half-length complex
// transform with the same routines.
//
// Every builder writes into memory its caller reserved and returns the address just past what it wrote,
// rounded up to a 32-byte boundary; none allocates, checks or fails. Each build fills the layouts that
// the kernels of its own level read.
//
// Table layouts (n = 2^order, m = n/4, rev(k) reverses the order - 2 low bits of k):
//   dense bit reversal (SSE builds): entry k = 2 rev(k) for k < m, entry m = 0.
//   swap-pair (generic build, and the second level of the two-level table): from the front the pairs
//     (4k, 4 rev(k)) for k < rev(k), then a 0; from entry m - 1 downward 4k for every k >= 1 with
//     rev(k) = k; entry m = 0.
//   two-level (SSE builds from dspFftTwoLevelFrom): 2^(order-12) entries (k reversed over order - 12
//     bits) << 6, then the swap-pair table of order 12.
//   generic twiddles: for k = 0 .. n/4 the (cos, -sin) pairs of angles k, 2k, 3k of a circle of n.
//   SSE twiddles: per radix-4 stage of block length h, groups of four positions k, each 24 floats
//     (four cosines, four negated sines of k, of 2k, of 3k of a circle of h); SSE3 and up: h = 16, 64,
//     ... up to the largest power of 4 not above n, then for odd orders a radix-2 section (per four k
//     below n/2: four cosines, four negated sines of a circle of n); SSE2: h = 16, 64, ..., n for even
//     orders and 32, 128, ..., n for odd ones.

#include <cstdint>

#include "dsp/dispatch.h"
#include "dsp/fft/fft_spec.h"

// sin(2 pi k / 1024) for k = 0 .. 256, the sine table of every order up to 10.
extern const float dspFftQuarterSineTable[257];

// n/4 + 1 floats sin(2 pi k / n).
DSP_DECLARE_SHARED_BUILDS(uint8_t*, dspFftBuildSineTable, (int order, float* dst));

// Dense layout in the SSE builds, swap-pair layout in the generic build; nothing below order 2.
DSP_DECLARE_BUILDS(uint8_t*, dspFftBuildBitRevTable, (int order, int32_t* dst));
// Swap-pair layout (SSE builds).
DSP_DECLARE_SSE_BUILDS(uint8_t*, dspFftBuildSwapBitRevTable, (int order, int32_t* dst));
// Two-level layout (SSE builds); half is half the order of the second level, always 6.
DSP_DECLARE_SSE_BUILDS(uint8_t*, dspFftBuildTwoLevelBitRevTable, (int order, int half, int32_t* dst));

// The radix-4 twiddle table of an order, read from a sine table of sineOrder >= order. The SSE builds
// write nothing for orders up to 3 and return align32(dst + 8n) otherwise.
DSP_DECLARE_BUILDS(uint8_t*, dspFftBuildTwiddles, (int order, const float* sine, int sineOrder, float* dst));

// Large tier (orders above the build's medium limit): the bytes its tables, its set-up scratch and its
// work buffer need, before the record, the bit-reversal space and the slack are added.
DSP_DECLARE_BUILDS(void, dspFftTableWorkSize, (int order, int* specBytes, int* initBytes, int* workBytes));
// One level of the split: adds its needs to the three counts.
DSP_DECLARE_BUILDS(void, dspFftTableWorkSizeLevel, (int order, int depth, int* specBytes, int* initBytes, int* workBytes));

// Large tier: fills the bit-reversal table at spec->bitReversal and the twiddle and level tables from dst
// (32-byte aligned), sets twiddles, quarterTwiddles, columnTwiddles, levelTables and workBytes. scratch
// (32-byte aligned; generic build only) holds the set-up bytes that dspFftTableWorkSize counted.
DSP_DECLARE_BUILDS(uint8_t*, dspFftBuildTables,
                   (DspFftSpec* spec, int order, const float* sine, int sineOrder, uint8_t* dst, uint8_t* scratch));
// One level of the split at a depth: the remainder's tables first, then this level's.
DSP_DECLARE_BUILDS(uint8_t*, dspFftBuildLevelTables,
                   (DspFftSpec* spec, int order, const float* sine, int sineOrder, int depth, uint8_t* dst,
                    uint8_t* scratch));
