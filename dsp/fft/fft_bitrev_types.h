#pragma once
// Bit-reversal permutations of the other element types: floats, doubles, complex doubles and raw 32- and
// 64-bit words. Afterwards position j holds the element that was at rev_m(j) (out of place: dst[j] =
// src[rev_m(j)]), n = 2^m; applying a permutation twice restores the input. Elements are moved whole and
// never looked at. Kernels only: no dispatch entry, no checks; out of place, src and dst do not overlap.
//
// Straight kernels read the dense table of the SSE builds' dspFftBuildBitRevTable for order m and take
// n = 8 (no table read) or n >= 16. Swap-pair kernels read the swap-pair table (dspFftBuildSwapBitRevTable,
// or the generic dspFftBuildBitRevTable) of order m: in place any n (below 4 nothing moves), out of place
// any n >= 1 (below 8 no table read). The 32-bit word and float kernels are one routine, and so are the
// 64-bit word and double ones.

#include <cstdint>

#include "dsp/complex64.h"
#include "dsp/dispatch.h"

DSP_DECLARE_SSE_BUILDS(void, dspFftBitReverseInPlaceF32, (float* data, int n, const int32_t* table));
DSP_DECLARE_SSE_BUILDS(void, dspFftBitReverseF32, (const float* src, float* dst, int n, const int32_t* table));
DSP_DECLARE_SSE_BUILDS(void, dspFftBitReverseInPlaceF64, (double* data, int n, const int32_t* table));
DSP_DECLARE_SSE_BUILDS(void, dspFftBitReverseF64, (const double* src, double* dst, int n, const int32_t* table));
DSP_DECLARE_SSE_BUILDS(void, dspFftBitReverseInPlaceC64, (DspComplex64* data, int n, const int32_t* table));
DSP_DECLARE_SSE_BUILDS(void, dspFftBitReverseC64, (const DspComplex64* src, DspComplex64* dst, int n, const int32_t* table));

DSP_DECLARE_SSE_BUILDS(void, dspFftPairBitReverseInPlace32, (uint32_t* data, int n, const int32_t* table));
DSP_DECLARE_SSE_BUILDS(void, dspFftPairBitReverseInPlaceF32, (float* data, int n, const int32_t* table));
DSP_DECLARE_SSE_BUILDS(void, dspFftPairBitReverseInPlace64, (uint64_t* data, int n, const int32_t* table));
DSP_DECLARE_SSE_BUILDS(void, dspFftPairBitReverseInPlaceF64, (double* data, int n, const int32_t* table));
DSP_DECLARE_SSE_BUILDS(void, dspFftPairBitReverseInPlaceC64, (DspComplex64* data, int n, const int32_t* table));
DSP_DECLARE_SSE_BUILDS(void, dspFftPairBitReverse32, (const uint32_t* src, uint32_t* dst, int n, const int32_t* table));
DSP_DECLARE_SSE_BUILDS(void, dspFftPairBitReverse64, (const uint64_t* src, uint64_t* dst, int n, const int32_t* table));
