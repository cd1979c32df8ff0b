#pragma once
// Codelets: straight-line complex DFTs of one short length, reached through dspCodeletTable
// (dsp/dft/codelets/codelet_table.h). Forward codelets compute y_j = sum x_k exp(+2 pi i jk/n),
// inverse codelets the same with exp(-2 pi i jk/n); neither divides by n. The scaled twins return
// scale y_j. Complex values are interleaved floats; dst may equal src (all input is read before
// anything is written); no alignment is needed. Nothing is checked.
//
// Lengths 1 and 2 have forward codelets only (both directions are the same sums) and one code for all
// six builds. Of the other lengths the five SSE builds agree bit for bit, and (but for length 9, whose
// inner twiddles differ between the directions) their inverse codelet returns the forward one's outputs
// j and n - j exchanged, bit for bit; the generic build computes at double precision and agrees with
// them to within rounding.

#include "dsp/dispatch.h"

using DspCodelet = void (*)(const float* src, float* dst);
using DspScaledCodelet = void (*)(const float* src, float* dst, float scale);

DSP_DECLARE_SHARED_BUILDS(void, dspDftCodeletFwd1, (const float* src, float* dst));
DSP_DECLARE_SHARED_BUILDS(void, dspDftCodeletFwdScaled1, (const float* src, float* dst, float scale));
DSP_DECLARE_SHARED_BUILDS(void, dspDftCodeletFwd2, (const float* src, float* dst));
DSP_DECLARE_SHARED_BUILDS(void, dspDftCodeletFwdScaled2, (const float* src, float* dst, float scale));

#define DSP_DECLARE_CODELETS(n)                                                                       \
    DSP_DECLARE_BUILDS(void, dspDftCodeletFwd##n, (const float* src, float* dst));                   \
    DSP_DECLARE_BUILDS(void, dspDftCodeletFwdScaled##n, (const float* src, float* dst, float scale)); \
    DSP_DECLARE_BUILDS(void, dspDftCodeletInv##n, (const float* src, float* dst));                   \
    DSP_DECLARE_BUILDS(void, dspDftCodeletInvScaled##n, (const float* src, float* dst, float scale))

DSP_DECLARE_CODELETS(3);
DSP_DECLARE_CODELETS(4);
DSP_DECLARE_CODELETS(5);
DSP_DECLARE_CODELETS(6);
DSP_DECLARE_CODELETS(7);
DSP_DECLARE_CODELETS(8);
DSP_DECLARE_CODELETS(9);
DSP_DECLARE_CODELETS(10);
DSP_DECLARE_CODELETS(11);
DSP_DECLARE_CODELETS(12);
DSP_DECLARE_CODELETS(13);
DSP_DECLARE_CODELETS(14);
DSP_DECLARE_CODELETS(15);
DSP_DECLARE_CODELETS(16);

#undef DSP_DECLARE_CODELETS
