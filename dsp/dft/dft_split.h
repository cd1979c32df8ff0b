#pragma once
// First and last stages of a mixed-radix DFT whose input and output are split arrays (real parts and
// imaginary parts in two float arrays): the first stage reads the split input into the work buffer, the
// last writes the work buffer out to split arrays, and the stages between are the ordinary ones of
// dsp/dft/dft_kernels.h. Each kernel computes the values of the interleaved kernel of the same role,
// radix and direction bit for bit, from the same tables. Kernels only, SSE builds only: no dispatch entry,
// no checks.
//
// Directions as in dsp/dft/dft_kernels.h: Inv kernels compute with exponent -1 and the stored twiddles,
// Fwd kernels with exponent +1 and their conjugates.
//
// First stages: block j starts at element index[j] of srcRe and srcIm; leg q of butterfly k is element
// (k + q m) stride from there; output q of butterfly k of block j is element R (j m + k) + q of dst,
// interleaved (radix 2, 3, 5) or one split-four group per butterfly (radix 4, dst 16-byte aligned).
// Last stages, one block: src holds R sub-transforms of length L (split-four when L is a multiple of 4,
// which radix 2 and 4 need; interleaved otherwise), 16-byte aligned; output q of column k goes to
// dstRe[k + q L], dstIm[k + q L]. Twiddles in the layout of the stage kernels.

#include <cstdint>

#include "dsp/dispatch.h"

#define DSP_DFT_DECLARE_FIRST_SPLIT(name) \
    DSP_DECLARE_SSE_BUILDS(void, name, (const float* srcRe, const float* srcIm, int stride, float* dst, int m, int count, const int32_t* index))
#define DSP_DFT_DECLARE_LAST_SPLIT(name) \
    DSP_DECLARE_SSE_BUILDS(void, name, (const float* src, float* dstRe, float* dstIm, int L, const float* twiddles))

DSP_DFT_DECLARE_FIRST_SPLIT(dspDftInvFirstRadix2Split);
DSP_DFT_DECLARE_FIRST_SPLIT(dspDftFwdFirstRadix2Split);
DSP_DFT_DECLARE_FIRST_SPLIT(dspDftInvFirstRadix3Split);
DSP_DFT_DECLARE_FIRST_SPLIT(dspDftFwdFirstRadix3Split);
DSP_DFT_DECLARE_FIRST_SPLIT(dspDftInvFirstRadix4Split);
DSP_DFT_DECLARE_FIRST_SPLIT(dspDftFwdFirstRadix4Split);
DSP_DFT_DECLARE_FIRST_SPLIT(dspDftInvFirstRadix5Split);
DSP_DFT_DECLARE_FIRST_SPLIT(dspDftFwdFirstRadix5Split);
DSP_DFT_DECLARE_LAST_SPLIT(dspDftInvLastRadix2Split);
DSP_DFT_DECLARE_LAST_SPLIT(dspDftFwdLastRadix2Split);
DSP_DFT_DECLARE_LAST_SPLIT(dspDftInvLastRadix3Split);
DSP_DFT_DECLARE_LAST_SPLIT(dspDftFwdLastRadix3Split);
DSP_DFT_DECLARE_LAST_SPLIT(dspDftInvLastRadix4Split);
DSP_DFT_DECLARE_LAST_SPLIT(dspDftFwdLastRadix4Split);
DSP_DFT_DECLARE_LAST_SPLIT(dspDftInvLastRadix5Split);
DSP_DFT_DECLARE_LAST_SPLIT(dspDftFwdLastRadix5Split);

// Odd primes p >= 3 by symmetric pairs. First stage, one block: leg q of butterfly k is element
// (k + q m) stride of srcRe and srcIm, outputs k p .. k p + p - 1 of dst (interleaved); scratch 16 h bytes,
// h = (p - 1)/2. Last stage: as above, with the root table of p and twiddles w(q, k) for q = 0 .. p - 1
// (row 0 never read); scratch 64 h bytes when L is a multiple of 4, else 16 h; 16-byte aligned.
DSP_DECLARE_SSE_BUILDS(void, dspDftInvFirstPrimeSplit,
                       (const float* srcRe, const float* srcIm, int stride, float* dst, int p, int m, const float* roots, float* scratch));
DSP_DECLARE_SSE_BUILDS(void, dspDftFwdFirstPrimeSplit,
                       (const float* srcRe, const float* srcIm, int stride, float* dst, int p, int m, const float* roots, float* scratch));
DSP_DECLARE_SSE_BUILDS(void, dspDftInvLastPrimeSplit,
                       (const float* src, float* dstRe, float* dstIm, int p, int L, const float* roots, const float* twiddles,
                        float* scratch));
DSP_DECLARE_SSE_BUILDS(void, dspDftFwdLastPrimeSplit,
                       (const float* src, float* dstRe, float* dstIm, int p, int L, const float* roots, const float* twiddles,
                        float* scratch));

#undef DSP_DFT_DECLARE_FIRST_SPLIT
#undef DSP_DFT_DECLARE_LAST_SPLIT
