#pragma once
// Reduction kernels of the SSE builds that no operation calls: the minimum and maximum of double and
// integer vectors, and absolute-value and difference reductions of float vectors. They check nothing:
// pointers are valid and len >= 1.

#include <cstdint>

#include "dsp/dispatch.h"

// The smallest and largest element. The double kernel steps like dspMinMaxF32Kernel (four lanes by
// index modulo 4, the rest through lane 0; a running value stays only when strictly smaller or larger),
// so NaNs and the sign of a zero extreme come out as there; the integer kernels are exact.
DSP_DECLARE_SSE_BUILDS(void, dspMinMaxF64Kernel, (const double* src, int len, double* min_out, double* max_out));
DSP_DECLARE_SSE_BUILDS(void, dspMinMaxS16Kernel, (const int16_t* src, int len, int16_t* min_out, int16_t* max_out));
DSP_DECLARE_SSE_BUILDS(void, dspMinMaxU8Kernel, (const uint8_t* src, int len, uint8_t* min_out, uint8_t* max_out));
DSP_DECLARE_SSE_BUILDS(void, dspMinMaxU16Kernel, (const uint16_t* src, int len, uint16_t* min_out, uint16_t* max_out));
DSP_DECLARE_SSE_BUILDS(void, dspMinMaxS32Kernel, (const int32_t* src, int len, int32_t* min_out, int32_t* max_out));

// max |src[i]| and max |src1[i] - src2[i]| (each difference rounded to single); NaN when any element
// or difference is NaN.
DSP_DECLARE_SSE_BUILDS(void, dspMaxAbsF32Kernel, (const float* src, int len, float* max_out));
DSP_DECLARE_SSE_BUILDS(void, dspMaxAbsDiffF32Kernel, (const float* src1, const float* src2, int len, float* max_out));
// Sums of |src[i]|, |src1[i] - src2[i]| and (src1[i] - src2[i])^2 in single precision: eight partial
// sums by index modulo 8, combined as (S1 + S3) + (S0 + S2) with Sk = Ak + Ak+4, so the result does not
// depend on where the vectors lie.
DSP_DECLARE_SSE_BUILDS(void, dspSumAbsF32Kernel, (const float* src, int len, float* sum_out));
DSP_DECLARE_SSE_BUILDS(void, dspSumAbsDiffF32Kernel, (const float* src1, const float* src2, int len, float* sum_out));
DSP_DECLARE_SSE_BUILDS(void, dspSumSquaredDiffF32Kernel, (const float* src1, const float* src2, int len, float* sum_out));
