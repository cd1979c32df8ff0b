#pragma once
// Radix-4 decimation-in-time passes of the power-of-two FFT, for n = 2^L complex values.
//
//   dspFftFwdMedium, dspFftInvMedium (SSE builds): src into dst in one call, src read in bit-reversed
//     order through the dense bit-reversal table while the first butterflies are formed; L >= 3.
//   dspFftFwdPasses, dspFftInvPasses: in place on a vector already in bit-reversed order; the SSE builds
//     (L >= 5) leave it interleaved when interleave is 1, else in split-4 layout; the generic build
//     (L from 2 up) works on the interleaved vector with no buffer.
//
// Fwd is the exponent +1 transform, Inv the exponent -1 transform; nothing is scaled. The SSE builds
// work in a split-4 work area of n values: dst itself (medium, out of place, dst 16-byte aligned), the
// vector itself (passes, vector 16-byte aligned), else the buffer, which must then hold n values from a
// 16-byte boundary. The twiddle table is the spec's (dspFftBuildTwiddles of the same level and order).
//
// Levels 5 to 2 give the same bits, and so does level 1 for even orders (its odd orders start with an
// eight-point stage); the mid-size routine gives the bits of the bit reversal and the passes of its
// level; the generic build works at double precision and rounds each butterfly's outputs.

#include <cstdint>

#include "dsp/dispatch.h"

DSP_DECLARE_SSE_BUILDS(void, dspFftFwdMedium,
                       (const float* src, float* dst, int n, const float* twiddles, const int32_t* bitReversal, float* buffer));
DSP_DECLARE_SSE_BUILDS(void, dspFftInvMedium,
                       (const float* src, float* dst, int n, const float* twiddles, const int32_t* bitReversal, float* buffer));
DSP_DECLARE_SSE_BUILDS(void, dspFftFwdPasses, (float* data, int n, const float* twiddles, float* buffer, int interleave));
DSP_DECLARE_SSE_BUILDS(void, dspFftInvPasses, (float* data, int n, const float* twiddles, float* buffer, int interleave));
void dspFftFwdPasses_Generic(float* data, int n, const float* twiddles);
void dspFftInvPasses_Generic(float* data, int n, const float* twiddles);
