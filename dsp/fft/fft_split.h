#pragma once
// The power-of-two complex FFT on split arrays (real parts and imaginary parts in two float arrays), and
// the pieces of a transform split four ways at the top. Kernels only: no dispatch entry leads to them,
// none checks an argument, keeps state or allocates, and none scales.
//
// Directions, as everywhere in the FFT: Fwd is the exponent +1 transform, Inv the exponent -1 one. Both
// read the spec's tables of the same level (dspFftBuildBitRevTable, dspFftBuildTwiddles), which hold the
// exponent -1 factors; the Fwd kernels multiply by their conjugates.
//
// Work areas hold groups of four values as their four real parts, then their four imaginary parts
// (blocked split layout, 32 bytes a group), 16-byte aligned. Each lane of a group runs the scalar
// butterfly on its own, so every result bit is fixed by the butterflies and the pass order: blocking,
// alignment and register width change none. The mid-size kernels give the bits of the interleaved
// dspFftFwdMedium / dspFftInvMedium of their level on the same values; levels 2 to 5 agree with each
// other, and level 1 with them for even orders (its odd orders take their radix-2 step second).

#include <cstdint>

#include "dsp/dispatch.h"

// The whole transform of n = 2^order values (n >= 8) in natural order: srcRe/srcIm into dstRe/dstIm,
// which may be the source arrays themselves. Any 4-byte alignment; work holds 8n bytes (unused for n = 8,
// when neither table is read either).
DSP_DECLARE_SSE_BUILDS(void, dspFftFwdMediumSplit,
                       (const float* srcRe, const float* srcIm, float* dstRe, float* dstIm, int n, const float* twiddles,
                        const int32_t* bitRevTable, float* work));
DSP_DECLARE_SSE_BUILDS(void, dspFftInvMediumSplit,
                       (const float* srcRe, const float* srcIm, float* dstRe, float* dstIm, int n, const float* twiddles,
                        const int32_t* bitRevTable, float* work));

// The butterfly passes alone, in place on arrays already in bit-reversed order (re[v] = x[rev(v)]).
// n >= 128 (level 1: n >= 32); the same bits as the mid-size kernel on the natural-order input.
DSP_DECLARE_SSE_BUILDS(void, dspFftFwdPassesSplit, (float* re, float* im, int n, const float* twiddles, float* work));
DSP_DECLARE_SSE_BUILDS(void, dspFftInvPassesSplit, (float* re, float* im, int n, const float* twiddles, float* work));

// Levels 3 to 5 only.
#define DSP_DECLARE_SSSE3_BUILDS(ret, name, params) \
    ret name##_Ssse3 params;                         \
    ret name##_Sse41 params;                         \
    ret name##_Avx params

// The m-point transforms (m = 2^k >= 32) of x[4j] and x[4j + 1], j < m, into 2m values of blocked split
// layout at dst (the first m values, then the other m). Only those source values are read. Tables of
// order log2(m). A second call on src + 2 values and dst + 2m values gives the classes 2 and 3.
// C32: interleaved input; dst of any 4-byte alignment, may be src; work (16m bytes, 16-byte aligned) is
// used only when dst is src or is not 16-byte aligned. Split: dst 16-byte aligned, apart from the sources.
DSP_DECLARE_SSSE3_BUILDS(void, dspFftFwdQuarterPairC32,
                         (const float* src, float* dst, int m, const float* twiddles, const int32_t* bitRevTable, float* work));
DSP_DECLARE_SSSE3_BUILDS(void, dspFftInvQuarterPairC32,
                         (const float* src, float* dst, int m, const float* twiddles, const int32_t* bitRevTable, float* work));
DSP_DECLARE_SSSE3_BUILDS(void, dspFftFwdQuarterPairSplit,
                         (const float* srcRe, const float* srcIm, float* dst, int m, const float* twiddles,
                          const int32_t* bitRevTable));
DSP_DECLARE_SSSE3_BUILDS(void, dspFftInvQuarterPairSplit,
                         (const float* srcRe, const float* srcIm, float* dst, int m, const float* twiddles,
                          const int32_t* bitRevTable));

// The last radix-4 stage of a transform of n = 4q values from its four quarter transforms (blocked split
// layout, 16-byte aligned, quarter r = values rq .. rq + q - 1 holding the transform of x[4j + r]):
// butterflies k = 0 .. count - 1 (count a positive multiple of 4, at most q), each group of four reading
// one record of a radix-4 twiddle sub-table of block length n. Output in natural order, interleaved (C32)
// or split, any 4-byte alignment. The C32 kernels use their source as scratch when dst is not 16-byte
// aligned: the real parts of quarter 0 then hold P0 - P2 w^2k (real part) afterwards.
DSP_DECLARE_SSSE3_BUILDS(void, dspFftFwdFinalRadix4C32, (float* src, float* dst, int q, int count, const float* twiddles));
DSP_DECLARE_SSSE3_BUILDS(void, dspFftInvFinalRadix4C32, (float* src, float* dst, int q, int count, const float* twiddles));
DSP_DECLARE_SSSE3_BUILDS(void, dspFftFwdFinalRadix4Split,
                         (const float* src, float* dstRe, float* dstIm, int q, int count, const float* twiddles));
DSP_DECLARE_SSSE3_BUILDS(void, dspFftInvFinalRadix4Split,
                         (const float* src, float* dstRe, float* dstIm, int q, int count, const float* twiddles));
