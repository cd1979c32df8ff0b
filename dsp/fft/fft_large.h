#pragma once
// The large-order transform: n = 2^L split into 2^S rows of 2^(L-S) values (S from dspFftSplit). The whole
// vector is put into bit-reversed order, every row is transformed on its own (by the radix passes, or
// split again one depth further), and a cross stage runs 2^S-point transforms down the columns with the
// inter-row twiddles folded into the level tables. Scaling is applied to the rows (the leaves), before
// the cross stages.
//
// The SSE builds gather column chunks into the work buffer and run the passes of dsp/fft/fft_column.h;
// rows and deeper levels stay in split-4 layout until the top cross stage writes interleaved values.
// The generic build runs leaves of at most 1024 values, joins the 1024-value leaves of orders 11 and 12
// by radix-2 stages, and transforms four columns at a time in the work buffer.
//
// Fwd reads scaleForward and runs the exponent +1 transform, Inv reads scaleInverse and runs exponent -1.
// The spec (or a real-FFT spec with the same leading fields) holds the tables of the same level; src and
// dst are equal or do not overlap; buffer is 32-byte aligned with workBytes bytes. Nothing is checked.

#include "dsp/dispatch.h"
#include "dsp/fft/fft_spec.h"

DSP_DECLARE_BUILDS(void, dspFftFwdRecursive, (const DspFftSpec* spec, const float* src, float* dst, int order, float* buffer));
DSP_DECLARE_BUILDS(void, dspFftInvRecursive, (const DspFftSpec* spec, const float* src, float* dst, int order, float* buffer));
// One row of a larger transform, already in bit-reversed order, transformed in place (depth >= 1).
DSP_DECLARE_BUILDS(void, dspFftFwdRecursiveStep, (const DspFftSpec* spec, float* data, int order, int depth, float* buffer));
DSP_DECLARE_BUILDS(void, dspFftInvRecursiveStep, (const DspFftSpec* spec, float* data, int order, int depth, float* buffer));

// Generic build: radix-2 stages joining transforms of subLength values into one of length values, with
// the length/4 (cos, -sin) pairs of `table`; `tile` positions are handled at a time.
void dspFftFwdCombineStages_Generic(float* data, int length, int subLength, const float* table, int tile);
void dspFftInvCombineStages_Generic(float* data, int length, int subLength, const float* table, int tile);
