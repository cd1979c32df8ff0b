#pragma once
// Element-wise arithmetic of two float vectors, scaling in place, and the minimum/maximum and L2-norm
// reductions. Every entry returns -8 for a null pointer, then -6 for len <= 0, and writes nothing then.
// Vectors may start at any byte address.

#include "dsp/dispatch.h"

// srcdst[i] *= value; a value equal to 1 returns at once, a value equal to 0 writes +0.0 everywhere.
DspStatus dspMulConstF32InPlace(float value, float* srcdst, int len);
// The smallest and largest element. The SSE builds keep four lanes and the generic build one pass, so
// NaNs and the sign of a zero extreme come out differently between them.
DspStatus dspMinMaxF32(const float* src, int len, float* min_out, float* max_out);
// dst[i] = src1[i] + src2[i]; dst may be src1 or src2.
DspStatus dspAddF32(const float* src1, const float* src2, float* dst, int len);
// dst[i] = src2[i] - src1[i]: the second vector minus the first.
DspStatus dspSubF32(const float* src1, const float* src2, float* dst, int len);
// The square root of the sum of squares. The SSE builds sum in eight single-precision partial sums
// (placed by the address of src), the generic build in one wide sum.
DspStatus dspNormL2F32(const float* src, int len, float* norm_out);
// srcdst[i] = src[i] * value + srcdst[i]; the SSE builds round the product first, the generic build
// rounds only the sum.
DspStatus dspAddProductConstF32(const float* src, float value, float* srcdst, int len);

DSP_DECLARE_BUILDS(DspStatus, dspMulConstF32InPlace, (float value, float* srcdst, int len));
DSP_DECLARE_BUILDS(DspStatus, dspMinMaxF32, (const float* src, int len, float* min_out, float* max_out));
DSP_DECLARE_BUILDS(DspStatus, dspAddF32, (const float* src1, const float* src2, float* dst, int len));
DSP_DECLARE_BUILDS(DspStatus, dspSubF32, (const float* src1, const float* src2, float* dst, int len));
DSP_DECLARE_BUILDS(DspStatus, dspNormL2F32, (const float* src, int len, float* norm_out));
DSP_DECLARE_BUILDS(DspStatus, dspAddProductConstF32, (const float* src, float value, float* srcdst, int len));

// Kernels of the SSE builds, with their builds' arguments; the sum of squares writes the unrooted sum.
DSP_DECLARE_SSE_BUILDS(void, dspMulConstF32InPlaceKernel, (float value, float* srcdst, int len));
DSP_DECLARE_SSE_BUILDS(void, dspMinMaxF32Kernel, (const float* src, int len, float* min_out, float* max_out));
DSP_DECLARE_SSE_BUILDS(void, dspAddF32Kernel, (const float* src1, const float* src2, float* dst, int len));
DSP_DECLARE_SSE_BUILDS(void, dspSubF32Kernel, (const float* src1, const float* src2, float* dst, int len));
DSP_DECLARE_SSE_BUILDS(void, dspSumSquaresF32, (const float* src, int len, float* sum_out));
DSP_DECLARE_SSE_BUILDS(void, dspAddProductConstF32Kernel, (const float* src, float value, float* srcdst, int len));
// srcdst[i] *= value, walking from the last element to the first; no operation calls it.
DSP_DECLARE_SSE_BUILDS(void, dspMulConstF32InPlaceBackwardKernel, (float value, float* srcdst, int len));
