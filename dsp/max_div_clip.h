#pragma once
// Element-wise maximum, a constant divided by every element, and clipping, all in place.

#include "dsp/dispatch.h"

// srcdst[i] becomes src[i] where src[i] > srcdst[i] (ordered), else stays: ties and NaNs keep srcdst.
// -8 for a null pointer, -6 for len <= 0.
DspStatus dspMaxF32InPlace(const float* src, float* srcdst, int len);
// srcdst[i] = value / srcdst[i]; a zero element gets an infinity of value's sign (NaN for a zero or NaN
// value) and the status is dspWarnDivideByZero once the whole array is done. The SSE builds divide
// through a refined reciprocal estimate in groups of four, except groups that hold a zero divisor.
// -8 for a null pointer, -6 for len <= 0.
DspStatus dspDivConstByF32InPlace(float value, float* srcdst, int len);
// Elements above level become level, below -level become -level. -8 null, -6 len <= 0, then -19 for a
// level below zero.
DspStatus dspClipMagnitudeF32InPlace(float* srcdst, int len, float level);

DSP_DECLARE_BUILDS(DspStatus, dspMaxF32InPlace, (const float* src, float* srcdst, int len));
DSP_DECLARE_BUILDS(DspStatus, dspDivConstByF32InPlace, (float value, float* srcdst, int len));
DSP_DECLARE_BUILDS(DspStatus, dspClipMagnitudeF32InPlace, (float* srcdst, int len, float level));
// The out-of-place division behind the in-place entry (no entry of its own): dst[i] = value / src[i].
DSP_DECLARE_BUILDS(DspStatus, dspDivConstByF32, (const float* src, float value, float* dst, int len));

// Kernels of the SSE builds; the division returns non-zero when it met a zero divisor.
DSP_DECLARE_SSE_BUILDS(void, dspMaxF32Kernel, (const float* src, float* srcdst, int len));
DSP_DECLARE_SSE_BUILDS(void, dspClipMagnitudeF32Kernel, (const float* src, float* dst, int len, const float* level));
DSP_DECLARE_SSE_BUILDS(int, dspDivConstByF32Kernel, (const float* src, const float* value, float* dst, int len));
