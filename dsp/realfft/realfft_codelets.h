#pragma once
// The real FFT's codelets: whole transforms of 1 to 32 real points (orders 0 to 5) in one straight-line
// call, and the table the real transforms reach them through.
//
// Forward codelets turn N = 2^order real samples into the packed spectrum [X0, X(N/2), Re X1, Im X1,
// ..., Re X(N/2 - 1), Im X(N/2 - 1)] ([X0] for N = 1, [X0, X1] for N = 2), X(k) = sum x(n)
// exp(-2 pi i kn/N); inverse codelets take that layout back to x(n) = sum over all N bins of X(k)
// exp(+2 pi i kn/N), X(N - k) = conj X(k). Neither divides by N; the scaled twins multiply the values
// of their first butterfly step by scale. Orders 0 and 1 have forward codelets only: the same sums serve
// both directions. src may equal dst, at any byte address; exactly N floats are read and written;
// nothing is checked. The SSE builds agree bit for bit; the generic build computes at double precision
// and differs from them in rounding.

#include "dsp/dispatch.h"
#include "dsp/dft/codelets/codelets.h"
#include "dsp/processor.h"

#define DSP_DECLARE_REAL_FFT_FWD(order)                                                           \
    DSP_DECLARE_BUILDS(void, dspRealFftCodeletFwd##order, (const float* src, float* dst)); \
    DSP_DECLARE_BUILDS(void, dspRealFftCodeletFwdScaled##order, (const float* src, float* dst, float scale))
#define DSP_DECLARE_REAL_FFT_INV(order)                                                           \
    DSP_DECLARE_BUILDS(void, dspRealFftCodeletInv##order, (const float* src, float* dst)); \
    DSP_DECLARE_BUILDS(void, dspRealFftCodeletInvScaled##order, (const float* src, float* dst, float scale))

DSP_DECLARE_REAL_FFT_FWD(0);
DSP_DECLARE_REAL_FFT_FWD(1);
DSP_DECLARE_REAL_FFT_FWD(2);
DSP_DECLARE_REAL_FFT_FWD(3);
DSP_DECLARE_REAL_FFT_FWD(4);
DSP_DECLARE_REAL_FFT_FWD(5);
DSP_DECLARE_REAL_FFT_INV(2);
DSP_DECLARE_REAL_FFT_INV(3);
DSP_DECLARE_REAL_FFT_INV(4);
DSP_DECLARE_REAL_FFT_INV(5);

#undef DSP_DECLARE_REAL_FFT_FWD
#undef DSP_DECLARE_REAL_FFT_INV

// The table the real transforms reach their codelets through: one row per level, row dspCodeletRow(L)
// holding the routines of level L only. Each direction's block holds, by order 0 to 5, the real
// codelets (plain, scaled) and the complex codelets of that order (plain, scaled) that the direction
// runs on the half-length data: exponent -1 for the forward transform, +1 for the inverse, both those of
// dspCodeletTable. The inverse block's real orders 0 and 1 are the forward codelets.
struct DspRealFftCodeletBlock {
    DspCodelet real[6];
    DspScaledCodelet realScaled[6];
    DspCodelet complex[6];
    DspScaledCodelet complexScaled[6];
};
struct DspRealFftCodeletRow {
    DspRealFftCodeletBlock forward;
    DspRealFftCodeletBlock inverse;
};
static_assert(sizeof(DspRealFftCodeletRow) == 48 * sizeof(void*), "48 routines a row");

extern const DspRealFftCodeletRow dspRealFftCodeletTable[dspLevelCount];
