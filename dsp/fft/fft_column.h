#pragma once
// Passes of the SSE builds' large-order transform: column chunks are gathered from the rows of a split
// into the work buffer, run through the radix-4 and radix-2 stages of one split level, and scattered back.
//
// The butterfly passes work on split-4 data (16-byte aligned) in count blocks of 4 quarter (2 half)
// values, quarter and half multiples of 4; the twiddle groups (24 or 8 floats per four positions, as
// stored for the exponent -1 transform) restart for every block; src may equal dst. Inv passes are
// exponent -1 butterflies, Fwd passes exponent +1 (conjugated twiddles). SSE builds only.

#include "dsp/dispatch.h"

// src or dst null: dspErrNullPointer; bytes <= 0: dspErrLength; else a block copy.
DSP_DECLARE_SSE_BUILDS(DspStatus, dspFftCopyBytes, (const void* src, void* dst, int bytes));
DSP_DECLARE_SSE_BUILDS(void, dspFftInvRadix2Pass, (const float* src, float* dst, int half, int count, const float* twiddles));
DSP_DECLARE_SSE_BUILDS(void, dspFftFwdRadix2Pass, (const float* src, float* dst, int half, int count, const float* twiddles));
DSP_DECLARE_SSE_BUILDS(void, dspFftInvRadix4Pass, (const float* src, float* dst, int quarter, int count, const float* twiddles));
DSP_DECLARE_SSE_BUILDS(void, dspFftFwdRadix4Pass, (const float* src, float* dst, int quarter, int count, const float* twiddles));
// rows rows of width complex values (a multiple of 8), stride values apart from src, into a dense block
// at dst (16-byte aligned).
DSP_DECLARE_SSE_BUILDS(void, dspFftGatherBlock, (const float* src, float* dst, int stride, int rows, int width));
// The reverse; mode 1 turns split-4 groups into (re, im) pairs on the way, any other mode copies.
DSP_DECLARE_SSE_BUILDS(void, dspFftScatterBlock, (float* dst, const float* src, int stride, int rows, int width, int mode));
