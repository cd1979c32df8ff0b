#pragma once
// The recombination passes of the real FFT: between the packed spectrum X of N = 2h real samples and the
// h-point complex FFT Z of those samples read as pairs z(n) = x(2n) + i x(2n + 1). Bins 1 to h - 1 only:
// X0 and X(N/2) come from Z0 in the transforms.
//
//   Fwd, in place over the N floats of data, Z to X: for 0 < k < h/2, (ar, ai) = Z(k), (br, bi) = Z(h - k),
//     G = B (ar - br) + A (ai + bi), H = B (ai + bi) - A (ar - br), X(k) = (br + G, H - bi),
//     X(h - k) = (ar - G, H - ai); X(h/2) = conj Z(h/2).
//   Inv, src to dst (equal, or not overlapping), X to the input of the exponent +1 FFT: with (ar, ai) =
//     X(k), (br, bi) = X(h - k), P = S'(ar - br) - C (ai + bi), Q = C (ar - br) + S'(ai + bi), bin k =
//     (ar + br + P, ai - bi + Q), bin h - k = (ar + br - P, Q - ai + bi); bin h/2 = 2 conj X(h/2).
//
// (A, B) and (C, S') are the spec's recombination tables of the same level (dspRealFftBuildRecombFwd,
// dspRealFftBuildRecombInv). The transforms pass direction +1 and -1; nothing reads it. The SSE builds
// take four bins and their partners a step (h >= 16) and agree bit for bit; the generic build (h >= 4)
// computes at double precision. Nothing is checked.

#include "dsp/dispatch.h"

DSP_DECLARE_BUILDS(void, dspRealFftRecombineFwd, (float* data, int h, int direction, const float* table));
DSP_DECLARE_BUILDS(void, dspRealFftRecombineInv, (const float* src, float* dst, int h, int direction, const float* table));
