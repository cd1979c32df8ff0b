#pragma once
// The FIR tap loops. They check nothing, report nothing, allocate nothing and read no sample outside the
// inputs the outputs they compute need (zero taps may meet samples of the same window). The SSE builds
// round every product and sum to single precision, with no fused multiply-add; the five SSE builds of
// the multirate, one-sample and complex kernels are one code and give the same bits. The generic build
// has no kernels: its filter runs loops of its own (dsp/fir/fir_level.h).

#include <cstdint>

#include "dsp/dispatch.h"
#include "dsp/fir/fir_state.h"

// y[i] = h[len-1] x[i] + ... + h[0] x[i+len-1], i < count (count, len >= 1); any alignment of x and y.
// taps: select 0, the four-wide taps (vector j = h[j] four times); select != 0 (levels 3 to 5 only), the
// four shifted rows of reversed taps. Levels 1 and 2 ignore select.
DSP_DECLARE_SSE_BUILDS(void, dspFirDirectKernel, (const float* taps, const float* x, float* y, int count, int len, int select));

// Mode 1: count outputs (a multiple of 4; whole cycles) in groups of four, group k of a cycle reading
// x[index + j], j < perGroup, after index += table[k]; after the last group index += *tableEnd (entry U).
// Returns the index after the last group.
DSP_DECLARE_SSE_BUILDS(int32_t, dspFirMultirateWideKernel,
                       (const float* taps4, const float* x, float* y, int count, const int32_t* table,
                        const int32_t* tableEnd, int32_t offset, int32_t perGroup));
// Mode 2: x already advanced by table entry 0; output m of a group reads x[offset + m stride + j],
// j < perOutput; offset += 4 stride a group. Returns offset + count stride.
DSP_DECLARE_SSE_BUILDS(int32_t, dspFirMultirateStrideKernel,
                       (const float* taps, const float* x, float* y, int count, int32_t offset, int32_t perOutput,
                        int32_t stride));
// Mode 3: output l of a cycle reads x[base + table[l] + j], j < perOutput, with row l of taps; base +=
// *tableEnd (entry 4U) a cycle. Returns the base after the last output.
DSP_DECLARE_SSE_BUILDS(int32_t, dspFirMultirateListKernel,
                       (const float* taps, const float* x, float* y, int count, const int32_t* table,
                        const int32_t* tableEnd, int32_t base, int32_t perOutput));

// One sample through a single-rate state: stores it at delayLine[d] and [d + L], moves d on (wrapping at
// L) and writes the filter's output over the window from the new d. Below 12 taps the products are summed
// in order; from 12, pair sums of products eight taps apart feed four partial sums (rotated by one lane
// when the window starts 4 bytes past a 16-byte boundary), the leftover 4, 2 and 1 products go to s0 ..,
// and y = (s0 + s2) + (s1 + s3). A null state or out, or a state that is not single-rate ("FI01"), is
// left untouched and nothing is written. No caller.
DSP_DECLARE_SSE_BUILDS(void, dspFirOneF32, (DspFirState* state, float sample, float* out));

// Multirate complex samples (float pairs), two outputs a step, count even. The taps are two planes of
// 4 cycleQuads tapStride complex pairs, B right after A; an input x meeting pairs A and B gives
// (x.re A0 + x.im A1, x.re B0 + x.im B1). Table entries are byte offsets. cycleQuads 1: both outputs of a
// step use the first rows and start at pos and pos + table[1]; pos starts table[0] bytes after x[offset]
// and moves 2 table[1] a step; returns (pos - table[0] - x) in complex samples. cycleQuads > 1: output j of
// a cycle (4 cycleQuads of them) uses row j; the first of a step starts table[j] bytes after the previous
// second (x[offset] at first), the second table[j+1] bytes after the first; after the cycle the position
// moves table[4 cycleQuads] bytes; returns the position of the last second window. No caller.
DSP_DECLARE_SSE_BUILDS(int32_t, dspFirMultirateComplexKernel,
                       (const float* taps, const float* x, float* y, int count, const int32_t* table, int32_t cycleQuads,
                        int32_t offset, int32_t perOutput, int32_t tapStride));

// Levels 3 to 5: 64 taps read as four shifted rows of 68 floats from state->reversedTaps.
// y[i] = sum_k R[k] x[i + k], i < n; and y[i] = sum_k R[k] x[10i + k], i < m/10 (m a multiple of 10).
void dspFirTaps64F32_Ssse3(const DspFirState* state, const float* x, float* y, int n);
void dspFirTaps64F32_Sse41(const DspFirState* state, const float* x, float* y, int n);
void dspFirTaps64F32_Avx(const DspFirState* state, const float* x, float* y, int n);
void dspFirTaps64Down10F32_Ssse3(const DspFirState* state, const float* x, float* y, int m);
void dspFirTaps64Down10F32_Sse41(const DspFirState* state, const float* x, float* y, int m);
void dspFirTaps64Down10F32_Avx(const DspFirState* state, const float* x, float* y, int m);

// Overlap-save convolution of a single-rate state with an FFT block, count >= 1 samples, dst apart from
// src; continues the stream from the delay line and leaves the last L inputs there. 0, or the status of
// a failing transform (the outputs of earlier blocks written).
DSP_DECLARE_BUILDS(DspStatus, dspFirFftBlockF32, (DspFirState* state, const float* src, float* dst, int count));
