#pragma once
// Bit-reversal permutations of n = 2^L complex values: afterwards position i holds the value that was at
// position rev_L(i). The kernels move whole 8-byte values and never look at their contents; they check
// nothing. Tables (see dsp/fft/fft_tables.h) come from the builder of the same level: the SSE builds read
// the dense table (as 4 x 4 tile transposes), the generic build the swap-pair table.

#include <cstdint>

#include "dsp/dispatch.h"

// In place. SSE builds: n >= 8 (n = 8 reads no table); generic: any n (below 4 nothing moves).
DSP_DECLARE_BUILDS(void, dspFftBitReverseInPlace, (float* data, int n, const int32_t* table));
// src into dst, which do not overlap. SSE builds: n >= 8; generic: n of 1, 2, 4 or more.
DSP_DECLARE_BUILDS(void, dspFftBitReverse, (const float* src, float* dst, int n, const int32_t* table));
// In place from a swap-pair table (SSE builds; the large orders permute 4096-value tiles with it).
DSP_DECLARE_SSE_BUILDS(void, dspFftBitReversePairsInPlace, (float* data, int n, const int32_t* table));
