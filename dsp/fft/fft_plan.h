#pragma once
// How each build divides the FFT orders. The set-up that sizes and builds the tables and the drivers that
// read them use these same constants, so they always agree.
//
//   order 0 to 5            codelets
//   order 6 to T - 1        mid-size routine (SSE builds; the generic build has none)
//   order T                 bit reversal, then radix passes (generic: orders 6 to 10)
//   order T + 1 to 27       large-order recursive transform

#include "dsp/processor.h"

// T, the medium limit: the largest order whose tables are one bit-reversal and one twiddle table. Also
// the longest row the large-order transform hands to the radix passes whole (the generic build's leaves
// are at most order 10 as well).
inline constexpr int dspFftMediumLimit[dspLevelCount] = {10, 15, 16, 17, 17, 17};

// From this order the SSE builds permute in 64 x 64 tiles through the work buffer (two-level table),
// and their work buffer is at least 64 KiB.
inline constexpr int dspFftTwoLevelFrom[dspLevelCount] = {99, 17, 18, 19, 19, 19};
inline constexpr int dspFftTwoLevelWorkBytes = 65536;

// Out-of-place large orders permute straight from the source from the two-level order up to this one;
// above it (and below the two-level order) they copy the source and permute in place.
inline constexpr int dspFftTwoLevelDirectTo[dspLevelCount] = {0, 18, 0, 20, 20, 20};

// The out-of-place tile permutation fills the destination sequentially above this length.
inline constexpr int dspFftTileSequentialWriteAbove[dspLevelCount] = {0, 32768, 65536, 32768, 32768, 32768};

// Work-area blocks of the SSE radix passes (values): the stages up to block length 1024 run one block
// at a time. Level 1 does not block.
inline constexpr int dspFftPassBlock[dspLevelCount] = {0, 0, 1024, 2048, 2048, 2048};

// The split of a large order: the order of its first factor (rows), 0 for no split. The generic build's
// orders 11 and 12 are not split but run as 1024-value leaves joined by radix-2 stages.
inline constexpr int dspFftSplit[dspLevelCount][31] = {
    // order: 0..10 | 11 12 13 14 15 16 17 18  19  20  21  22  23  24 .. 30
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 6, 7, 8, 8, 8, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 5, 6, 6, 8, 8, 8, 8, 8, 8, 8, 8, 8},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 4, 4, 4, 5, 8, 8, 8, 8, 8, 8, 8, 8, 8},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 4, 4, 4, 5, 8, 8, 8, 8, 8, 8, 8, 8, 8},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 5, 8, 7, 8, 8, 8, 8, 8, 8, 8},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 5, 8, 7, 8, 8, 8, 8, 8, 8, 8},
};

// The SSE builds' work exponent of a split order: its cross stage runs 2^q complex values (a chunk of
// 2^(q - split) columns) at a time in the work buffer.
inline constexpr int dspFftWorkExponent[dspLevelCount][31] = {
    {},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 10, 10, 13, 13, 13, 14, 14, 14, 14, 14, 14, 14, 14, 14},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 10, 10, 10, 13, 15, 15, 15, 15, 15, 15, 15, 15, 15},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 10, 10, 10, 13, 15, 15, 15, 15, 15, 15, 15, 15, 15},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 10, 12, 14, 14, 14, 14, 14, 14, 14, 14, 14},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 10, 12, 14, 14, 14, 14, 14, 14, 14, 14, 14},
};
