#pragma once
// The direct-form tap loop of a complex FIR filter: y[n] = sum over m < L of h[m] x[n + L - 1 - m],
// n < count, for interleaved complex samples and complex taps. It takes no filter state. Kernel only: no
// dispatch entry, no checks; count 0 reads and writes nothing.
//
// taps: L records of eight floats, 16-byte aligned, h[0] first: Re h four times, then -Im h, Im h, -Im h,
// Im h. With p and q the first and fifth floats of the record that meets input u, a term is
// P = (u.re p, u.im p) plus Q = (u.im q, -(u.re q)); the order in which the terms are summed is fixed by
// the position of dst and by L (see the kernel), and fixes every bit of the result.

#include "dsp/complex32.h"
#include "dsp/dispatch.h"

DSP_DECLARE_SSE_BUILDS(void, dspFirDirectC32, (const float* taps, const DspComplex32* src, DspComplex32* dst, int count, int taps_len));
