#pragma once
// The 32-point codelets of the FFT (order 5): straight-line complex DFTs, decimation in frequency by
// 4 x 8. Fwd is the exponent +1 transform, Inv the exponent -1 transform, neither divided by 32; the
// scaled twins multiply every output by scale. dst may equal src; no alignment needed. The SSE builds
// agree bit for bit; the generic build works at double precision and differs from them in rounding.

#include "dsp/dispatch.h"

DSP_DECLARE_BUILDS(void, dspFftFwd32, (const float* src, float* dst));
DSP_DECLARE_BUILDS(void, dspFftInv32, (const float* src, float* dst));
DSP_DECLARE_BUILDS(void, dspFftFwd32Scaled, (const float* src, float* dst, float scale));
DSP_DECLARE_BUILDS(void, dspFftInv32Scaled, (const float* src, float* dst, float scale));
