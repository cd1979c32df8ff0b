#pragma once
// Products by a constant, squares and square roots of float arrays. Every entry returns -8 for a null
// pointer, then -6 for len <= 0, and writes nothing then.

#include "dsp/dispatch.h"

// dst[i] = src[i] * value; a value equal to 1 copies bit for bit, a value equal to 0 (either sign) writes
// +0.0 everywhere without reading src.
DspStatus dspMulConstF32(const float* src, float value, float* dst, int len);
// dst[i] = src[i] * src[i].
DspStatus dspSqrF32(const float* src, float* dst, int len);
DspStatus dspSqrF32InPlace(float* srcdst, int len);
// srcdst[i] = square root of srcdst[i]; a negative element becomes the NaN 0xFFC00000 and the status is
// dspWarnSqrtNegative once the whole array is done. The SSE builds give clean blocks (all elements
// positive normal numbers) a refined reciprocal-square-root estimate, so their last bits depend on the
// processor model; everything else gets the exact root.
DspStatus dspSqrtF32InPlace(float* srcdst, int len);

DSP_DECLARE_BUILDS(DspStatus, dspMulConstF32, (const float* src, float value, float* dst, int len));
DSP_DECLARE_BUILDS(DspStatus, dspSqrF32, (const float* src, float* dst, int len));
DSP_DECLARE_BUILDS(DspStatus, dspSqrF32InPlace, (float* srcdst, int len));
DSP_DECLARE_BUILDS(DspStatus, dspSqrtF32InPlace, (float* srcdst, int len));

// Kernels of the SSE builds; the square root returns non-zero when an element was below zero.
DSP_DECLARE_SSE_BUILDS(void, dspMulConstF32Kernel, (const float* src, float value, float* dst, int len));
DSP_DECLARE_SSE_BUILDS(void, dspSqrF32Kernel, (const float* src, float* dst, int len));
DSP_DECLARE_SSE_BUILDS(int, dspSqrtF32Kernel, (const float* src, float* dst, int len));
