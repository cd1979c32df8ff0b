#pragma once
// Element-wise operations on complex vectors (interleaved DspComplex32; lengths count complex values).

#include "dsp/complex32.h"
#include "dsp/dispatch.h"

// dst[k] = src1[k] * src2[k]; dst shares no element with the sources (src1 may be src2). The SSE builds
// round each of the four products to single before the sum and difference; the generic build forms
// each part from exact products. -8 for a null pointer, -6 for len <= 0.
DspStatus dspMulC32(const DspComplex32* src1, const DspComplex32* src2, DspComplex32* dst, int len);
// srcdst[k] += src[k]. -6 for len <= 0 (before the pointers are looked at), then -8 for a null pointer,
// then -6 for a length whose float count does not fit in 32 bits.
DspStatus dspAddC32InPlace(const DspComplex32* src, DspComplex32* srcdst, int len);

DSP_DECLARE_BUILDS(DspStatus, dspMulC32, (const DspComplex32* src1, const DspComplex32* src2, DspComplex32* dst, int len));
DSP_DECLARE_BUILDS(DspStatus, dspAddC32InPlace, (const DspComplex32* src, DspComplex32* srcdst, int len));
// The float addition behind the complex one (no entry of its own): srcdst[i] += src[i]; -8, then -6.
DSP_DECLARE_BUILDS(DspStatus, dspAddF32InPlace, (const float* src, float* srcdst, int len));

// Kernels of the SSE builds.
DSP_DECLARE_SSE_BUILDS(void, dspMulC32Kernel, (const DspComplex32* src1, const DspComplex32* src2, DspComplex32* dst, int len));
DSP_DECLARE_SSE_BUILDS(void, dspAddF32InPlaceKernel, (const float* src, float* srcdst, int len));
// srcdst[k] *= src[k], with the products rounded as in dspMulC32Kernel; src may be srcdst (a squaring).
// Levels 2 to 5 only: no operation calls it.
DSP_DECLARE_SSE3_UP_BUILDS(void, dspMulC32InPlaceKernel, (const DspComplex32* src, DspComplex32* srcdst, int len));
