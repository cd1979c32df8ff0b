#pragma once
// The direct DFT, O(n^2), for the lengths without a plan up to 150 (the primes 17 to 149). The input is
// folded into symmetric pairs, so each output pair (j, n - j) costs one pass over half of it:
// S_k = x[k] + x[n - k], D_k = x[k] - x[n - k] for k = 1 .. P (P = (n - 1)/2 for odd n, n/2 - 1 for even
// n), kept as the records (re S, im S, re D, im D) at the start of the buffer (16-byte aligned, 16 P
// bytes). twiddles holds w[t] = exp(-2 pi i t/n), t < n, and in the SSE builds then the 2n int32 float
// offsets of w[t mod n].
//
// dspDftDirect computes y[j] = sum_k x[k] exp(-d 2 pi i jk/n) for the direction d (-1 or +1), unscaled;
// src may equal dst (everything is read before the first output is written). The generic build sums
// each quantity wide in one running sum; the SSE builds in single precision with two partial sums (odd
// and even records), so the builds agree to within rounding.

#include <cstdint>

#include "dsp/complex32.h"
#include "dsp/dispatch.h"

DSP_DECLARE_BUILDS(void, dspDftDirect,
                   (const DspComplex32* src, DspComplex32* dst, int n, int direction, const DspComplex32* twiddles, float* buffer));

// SSE builds only, with no caller in the library: the same transform on separate real and imaginary
// arrays; the exponent -1 DFT of n real samples into a packed half spectrum (odd n: y0, re y1, im y1,
// .. re y_P, im y_P; even n: y0, y_(n/2), then re and im of y1 .. y_P); and the unscaled exponent +1
// inverse of such a spectrum back to n real samples. Their records are two floats each.
DSP_DECLARE_SSE_BUILDS(void, dspDftDirectSplit,
                       (const float* srcRe, const float* srcIm, float* dstRe, float* dstIm, int n, int direction,
                        const DspComplex32* twiddles, float* buffer));
DSP_DECLARE_SSE_BUILDS(void, dspDftDirectRealToPacked, (const float* src, float* dst, int n, const DspComplex32* twiddles, float* buffer));
DSP_DECLARE_SSE_BUILDS(void, dspDftDirectPackedToReal, (const float* src, float* dst, int n, const DspComplex32* twiddles, float* buffer));
