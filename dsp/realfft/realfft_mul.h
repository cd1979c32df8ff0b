#pragma once
// Complex products of interleaved vectors of len values, for the packed-spectrum multiply of the real
// FFT: (a, b)(c, e) = (ac - be, bc + ae), no conjugation, each product rounded to the element type
// before the difference and the sum, so every level and every alignment gives the same bits. Nothing is
// done when len <= 0; nothing is checked. The float kernels exist in the SSE builds, the double ones in
// the builds of level 2 and up (those with the add-subtract instructions).

#include "dsp/dispatch.h"

// srcdst(k) = src(k) srcdst(k).
DSP_DECLARE_SSE_BUILDS(void, dspRealFftMulC32InPlace, (const float* src, float* srcdst, int len));
// dst(k) = src1(k) src2(k); dst is one of the sources or overlaps neither.
DSP_DECLARE_SSE_BUILDS(void, dspRealFftMulC32, (const float* src1, const float* src2, float* dst, int len));

#define DSP_DECLARE_SSE3_BUILDS(ret, name, params) \
    ret name##_Sse3 params;                         \
    ret name##_Ssse3 params;                        \
    ret name##_Sse41 params;                        \
    ret name##_Avx params

DSP_DECLARE_SSE3_BUILDS(void, dspRealFftMulC64InPlace, (const double* src, double* srcdst, int len));
DSP_DECLARE_SSE3_BUILDS(void, dspRealFftMulC64, (const double* src1, const double* src2, double* dst, int len));

#undef DSP_DECLARE_SSE3_BUILDS
