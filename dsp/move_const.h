#pragma once
// Overlap-safe move and constant arithmetic on float arrays. Every entry returns -8 for a null pointer
// (in argument order), then -6 for len <= 0, and writes nothing then.

#include "dsp/dispatch.h"

// dst receives the values src held before the call, bit for bit; the regions may overlap in any way.
DspStatus dspMoveF32(const float* src, float* dst, int len);
// dst[i] = src[i] + value; a value equal to zero copies src bit for bit instead (-0.0 and NaNs survive).
DspStatus dspAddConstF32(const float* src, float value, float* dst, int len);
// srcdst[i] += value; a value equal to zero returns at once without touching the array.
DspStatus dspAddConstF32InPlace(float value, float* srcdst, int len);
// srcdst[i] *= src[i]; src may be srcdst itself (a squaring).
DspStatus dspMulF32InPlace(const float* src, float* srcdst, int len);

DSP_DECLARE_BUILDS(DspStatus, dspMoveF32, (const float* src, float* dst, int len));
DSP_DECLARE_BUILDS(DspStatus, dspAddConstF32, (const float* src, float value, float* dst, int len));
DSP_DECLARE_BUILDS(DspStatus, dspAddConstF32InPlace, (float value, float* srcdst, int len));
DSP_DECLARE_BUILDS(DspStatus, dspMulF32InPlace, (const float* src, float* srcdst, int len));
// The copy that dspAddConstF32 makes for a zero value: dspCopyF32 of the same level.
DSP_DECLARE_BUILDS(DspStatus, dspCopyF32B, (const float* src, float* dst, int len));

// Kernels of the SSE builds.
DSP_DECLARE_SSE_BUILDS(void, dspMoveBytes, (const void* src, void* dst, int bytes));
DSP_DECLARE_SSE_BUILDS(void, dspAddConstF32Kernel, (const float* src, float value, float* dst, int len));
DSP_DECLARE_SSE_BUILDS(void, dspAddConstF32InPlaceKernel, (float value, float* srcdst, int len));
DSP_DECLARE_SSE_BUILDS(void, dspMulF32InPlaceKernel, (const float* src, float* srcdst, int len));
