#pragma once
// Norms of float, double and signed 16-bit vectors and of the differences of two vectors: the infinity
// norm (largest absolute value), the L1 norm (sum of absolute values) and the sum of squares. Kernels
// only: no dispatch entry, no checks; len >= 1, any alignment; the value goes through out.
//
// Absolute values clear the sign bit (-0 gives +0, a NaN stays a NaN). Float kernels keep eight lanes and
// double kernels four, placed by the first source's address, so the rounding of a result depends on that
// address modulo 16. The running maximum is (acc > v) ? acc : v, running value first, so a NaN can lose
// to a later value or to a +0 that fills an unloaded lane. 16-bit kernels are exact: L1 norms modulo
// 2^32, sums of squares in 64 bits.

#include <cstdint>

#include "dsp/dispatch.h"

DSP_DECLARE_SSE_BUILDS(void, dspNormInfF32, (const float* src, int len, float* out));
DSP_DECLARE_SSE_BUILDS(void, dspNormL1F32, (const float* src, int len, float* out));
DSP_DECLARE_SSE_BUILDS(void, dspNormDiffInfF32, (const float* src1, const float* src2, int len, float* out));
DSP_DECLARE_SSE_BUILDS(void, dspNormDiffL1F32, (const float* src1, const float* src2, int len, float* out));
DSP_DECLARE_SSE_BUILDS(void, dspSumSquaresDiffF32, (const float* src1, const float* src2, int len, float* out));

// Levels 2 to 5 only.
#define DSP_DECLARE_SSE3_BUILDS(ret, name, params) \
    ret name##_Sse3 params;                         \
    ret name##_Ssse3 params;                        \
    ret name##_Sse41 params;                        \
    ret name##_Avx params

DSP_DECLARE_SSE3_BUILDS(void, dspNormInfF64, (const double* src, int len, double* out));
DSP_DECLARE_SSE3_BUILDS(void, dspNormL1F64, (const double* src, int len, double* out));
DSP_DECLARE_SSE3_BUILDS(void, dspSumSquaresF64, (const double* src, int len, double* out));
DSP_DECLARE_SSE3_BUILDS(void, dspNormDiffInfF64, (const double* src1, const double* src2, int len, double* out));
DSP_DECLARE_SSE3_BUILDS(void, dspNormDiffL1F64, (const double* src1, const double* src2, int len, double* out));
DSP_DECLARE_SSE3_BUILDS(void, dspSumSquaresDiffF64, (const double* src1, const double* src2, int len, double* out));

// 0 to 32768; the sum of |x| modulo 2^32; the exact sum of squares.
DSP_DECLARE_SSE3_BUILDS(void, dspNormInfS16, (const int16_t* src, int len, int32_t* out));
DSP_DECLARE_SSE3_BUILDS(void, dspNormL1S16, (const int16_t* src, int len, int32_t* out));
DSP_DECLARE_SSE3_BUILDS(void, dspSumSquaresS16, (const int16_t* src, int len, int64_t* out));
// 0 to 65535; the sum of |src1 - src2| modulo 2^32; the exact sum of squared differences.
DSP_DECLARE_SSE3_BUILDS(void, dspNormDiffInfS16, (const int16_t* src1, const int16_t* src2, int len, int32_t* out));
DSP_DECLARE_SSE3_BUILDS(void, dspNormDiffL1S16, (const int16_t* src1, const int16_t* src2, int len, int32_t* out));
DSP_DECLARE_SSE3_BUILDS(void, dspSumSquaresDiffS16, (const int16_t* src1, const int16_t* src2, int len, int64_t* out));
