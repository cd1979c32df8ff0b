#pragma once
// Kernels of the mixed-radix DFT, and the element-wise operations of its frame. The drivers
// (dsp/dft/dft_mixed_radix.h) call them build to build with the fields of a plan (dsp/dft/dft_spec.h)
// laid out as dsp/dft/dft_setup.h says. Nothing here checks, allocates or reports.
//
// Offsets, counts and lengths count complex elements. Inv kernels compute butterflies with exponent -1
// and apply the stored twiddles as they are; Fwd kernels exponent +1 with the conjugate twiddles.
//
// Split-four layout (SSE builds, a transform whose length is a multiple of 4): each group of four
// elements, counted from the start of the array, is stored as its four real parts, then its four
// imaginary parts. The generic build keeps everything interleaved.
//
// First stage, radix F (src, stride, dst, m, count, index): block j reads leg l of butterfly t from
// src[index[j] + (t + l m) stride] and writes output k to dst[(j m + t) F + k]; src and dst do not
// overlap. The SSE radix-4 first stage writes each butterfly as one split-four group.
// Twiddled stage, radix R (src, dst, L, count, twiddles): in block b, butterfly j reads leg l from
// element b R L + l L + j, multiplies legs 1 .. R - 1 by their twiddles and writes output k to
// b R L + k L + j; src may equal dst. Every block restarts at the table's first entry. The SSE radix-2
// and radix-4 stages take split-four data (L a multiple of 4); the SSE radix-3 and radix-5 stages take
// split-four data when L is a multiple of 4 and interleaved data otherwise.
// The SSE radix-7 and radix-11 stages also have their paths as routines of their own, which the stage
// picks by L and the data's alignment: PairsAligned (L = 2 mod 4, src and dst 16-byte aligned), Split4
// and Split4Aligned (L a multiple of 4); the stage runs odd L and the other even L itself. Every path
// gives the same bits.
// First stage of an odd prime p without its own kernel (src, stride, dst, p, m, roots, scratch), one
// block per call: butterfly b reads leg n from src[(b + n m) stride] and writes dst[b p .. b p + p - 1].
// Twiddled stage of such a radix (src, dst, p, L, roots, twiddles, scratch), one block per call, src
// may equal dst. roots holds exp(-2 pi i k/p), k < p, and in the SSE builds then the 2p int32 float
// offsets of roots (k mod p); scratch is 16-byte aligned, 8p floats (32p bytes for a split-four stage).

#include <cstdint>

#include "dsp/dispatch.h"

using DspDftFirstKernel = void (*)(const float* src, int stride, float* dst, int m, int count, const int32_t* index);
using DspDftStageKernel = void (*)(const float* src, float* dst, int L, int count, const float* twiddles);
using DspDftFirstPrimeKernel = void (*)(const float* src, int stride, float* dst, int p, int m, const float* roots, float* scratch);
using DspDftPrimeKernel = void (*)(const float* src, float* dst, int p, int L, const float* roots, const float* twiddles,
                                   float* scratch);

#define DSP_DFT_DECLARE_FIRST(declare, name) \
    declare(void, name, (const float* src, int stride, float* dst, int m, int count, const int32_t* index))
#define DSP_DFT_DECLARE_STAGE(name) \
    DSP_DECLARE_BUILDS(void, name, (const float* src, float* dst, int L, int count, const float* twiddles))

// Radix 2 and 4. The generic build has no first stage of these radices: its first stage is always odd.
DSP_DFT_DECLARE_FIRST(DSP_DECLARE_SSE_BUILDS, dspDftInvFirstRadix2);
DSP_DFT_DECLARE_FIRST(DSP_DECLARE_SSE_BUILDS, dspDftFwdFirstRadix2);
DSP_DFT_DECLARE_FIRST(DSP_DECLARE_SSE_BUILDS, dspDftInvFirstRadix4);
DSP_DFT_DECLARE_FIRST(DSP_DECLARE_SSE_BUILDS, dspDftFwdFirstRadix4);
DSP_DFT_DECLARE_STAGE(dspDftInvRadix2);
DSP_DFT_DECLARE_STAGE(dspDftFwdRadix2);
DSP_DFT_DECLARE_STAGE(dspDftInvRadix4);
DSP_DFT_DECLARE_STAGE(dspDftFwdRadix4);

// Radix 3 and 5. The SSE radix-5 first stage needs an odd m of at least 3.
DSP_DFT_DECLARE_FIRST(DSP_DECLARE_BUILDS, dspDftInvFirstRadix3);
DSP_DFT_DECLARE_FIRST(DSP_DECLARE_BUILDS, dspDftFwdFirstRadix3);
DSP_DFT_DECLARE_FIRST(DSP_DECLARE_BUILDS, dspDftInvFirstRadix5);
DSP_DFT_DECLARE_FIRST(DSP_DECLARE_BUILDS, dspDftFwdFirstRadix5);
DSP_DFT_DECLARE_STAGE(dspDftInvRadix3);
DSP_DFT_DECLARE_STAGE(dspDftFwdRadix3);
DSP_DFT_DECLARE_STAGE(dspDftInvRadix5);
DSP_DFT_DECLARE_STAGE(dspDftFwdRadix5);

// Radix 7 and 11, SSE builds only (the generic build runs them through the odd-prime kernels).
DSP_DFT_DECLARE_FIRST(DSP_DECLARE_SSE_BUILDS, dspDftInvFirstRadix7);
DSP_DFT_DECLARE_FIRST(DSP_DECLARE_SSE_BUILDS, dspDftFwdFirstRadix7);
DSP_DFT_DECLARE_FIRST(DSP_DECLARE_SSE_BUILDS, dspDftInvFirstRadix11);
DSP_DFT_DECLARE_FIRST(DSP_DECLARE_SSE_BUILDS, dspDftFwdFirstRadix11);
#define DSP_DFT_DECLARE_SSE_STAGE(name) \
    DSP_DECLARE_SSE_BUILDS(void, name, (const float* src, float* dst, int L, int count, const float* twiddles))
#define DSP_DFT_DECLARE_SSE_STAGE_PATHS(name)     \
    DSP_DFT_DECLARE_SSE_STAGE(name);              \
    DSP_DFT_DECLARE_SSE_STAGE(name##PairsAligned); \
    DSP_DFT_DECLARE_SSE_STAGE(name##Split4);       \
    DSP_DFT_DECLARE_SSE_STAGE(name##Split4Aligned)
DSP_DFT_DECLARE_SSE_STAGE_PATHS(dspDftInvRadix7);
DSP_DFT_DECLARE_SSE_STAGE_PATHS(dspDftFwdRadix7);
DSP_DFT_DECLARE_SSE_STAGE_PATHS(dspDftInvRadix11);
DSP_DFT_DECLARE_SSE_STAGE_PATHS(dspDftFwdRadix11);

// Odd primes without a kernel of their own.
#define DSP_DFT_DECLARE_FIRST_PRIME(name) \
    DSP_DECLARE_BUILDS(void, name, (const float* src, int stride, float* dst, int p, int m, const float* roots, float* scratch))
#define DSP_DFT_DECLARE_PRIME(name)                                                                                   \
    DSP_DECLARE_BUILDS(void, name, (const float* src, float* dst, int p, int L, const float* roots, const float* twiddles, \
                                    float* scratch))
DSP_DFT_DECLARE_FIRST_PRIME(dspDftInvFirstPrime);
DSP_DFT_DECLARE_FIRST_PRIME(dspDftFwdFirstPrime);
DSP_DFT_DECLARE_PRIME(dspDftInvPrime);
DSP_DFT_DECLARE_PRIME(dspDftFwdPrime);

#undef DSP_DFT_DECLARE_FIRST
#undef DSP_DFT_DECLARE_STAGE
#undef DSP_DFT_DECLARE_SSE_STAGE
#undef DSP_DFT_DECLARE_SSE_STAGE_PATHS
#undef DSP_DFT_DECLARE_FIRST_PRIME
#undef DSP_DFT_DECLARE_PRIME

// The constants of the SSE radix kernels, one 16-byte-aligned table per build, twelve rows of four
// lanes: 0 the sign of lanes 1 and 3; 1 cos 120; 2 -sin 60; 3 cos 72; 4 -sin 72; 5 cos 144; 6 -sin 36;
// 7 to 10 the signs of lanes (0, 2), (0, 3), (1, 2), (2, 3); 11 a mask of lanes 0 and 1.
// Values are in all four lanes; signs and masks are bit patterns.
using DspDftRadixConstantTable = uint32_t[12][4];
extern const DspDftRadixConstantTable dspDftRadixConstants_Sse2;
extern const DspDftRadixConstantTable dspDftRadixConstants_Sse3;
extern const DspDftRadixConstantTable dspDftRadixConstants_Ssse3;
extern const DspDftRadixConstantTable dspDftRadixConstants_Sse41;
extern const DspDftRadixConstantTable dspDftRadixConstants_Avx;

// In place, len elements (a positive multiple of 4) from split-four to interleaved order.
DSP_DECLARE_SSE_BUILDS(void, dspDftInterleave4C32, (float* data, int len));

// The chirp-z path's products and padding. dst[k] = a[k] b[k] for k < len, complex; dst may be a or b.
DSP_DECLARE_BUILDS(void, dspDftChirpMulC32, (const float* a, const float* b, float* dst, int len));
// len complex values at dst set to +0.0.
DSP_DECLARE_BUILDS(void, dspDftChirpZeroC32, (float* dst, int len));
