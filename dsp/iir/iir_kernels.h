#pragma once
// The arithmetic kernels behind the IIR filter operations, and the kernels of other sample types and
// layouts. No kernel checks its arguments or reports an error: the filter operations check first.
//
// SSE builds round every product and sum to single precision in the order stated (no fused
// multiply-add, no wider accumulator); the Avx, Sse41 and Ssse3 builds share one code, the Sse3 and
// Sse2 builds another, and the two families' recursion tables differ in their diagonal D (0 and 1, see
// dsp/iir/iir_tables.h). "Group" means four floats; tables and the block buffer sit on 16-byte
// boundaries, caller arrays at any float address. Counts are at least 1 unless stated.
//
// Layouts of the cascade states the filter operations accept (K sections, coefficients b0 b1 b2 a1 a2
// per section in taps, order = delay words the delay-line operations copy):
//   "II29": delay line = one history per section, x[n-2], x[n-1], y[n-2], y[n-1] (order 4K); block
//     buffer (SSE builds) = one direct-form-I table per section (dspIirDf1Table); the generic build reads
//     the coefficients from taps.
//   "II02": delay line = d0, d1 per section (order 2K). Avx, Sse41, Ssse3: four history words after the
//     last section's pair, and one direct-form-I table per section in the block buffer. Sse3, Sse2:
//     taps4 = three numerator groups per section, recursion4 = five recursion groups per section (D = 1),
//     expandedTaps = two groups per section, block buffer = 1024 floats of scratch.

#include <cstdint>

#include "dsp/complex32.h"
#include "dsp/dispatch.h"
#include "dsp/iir/iir.h"

// A complex 16-bit sample: real part, then imaginary part.
struct DspComplex16 {
    int16_t re;
    int16_t im;
};
static_assert(sizeof(DspComplex16) == 4);

// --- Direct form of any order ("II01") ---

// One sample: y = b0 x + d0, then d_j = (b(j+1) x - a(j+1) y) + d(j+1) in ascending j (d_N the zero word);
// order 0: y = b0 x and the delay line is left alone. *out is written after the update.
DSP_DECLARE_SSE_BUILDS(void, dspIirDirectStep, (float x, float* out, DspIirState* state));
// dst[k] = b0 src[k+N] + ... + bN src[k] for k < count, from the four-wide taps; reads src[0 .. count+N-1].
// Orders 0 to 2 give the same bits in every SSE build and for every alignment.
DSP_DECLARE_SSE_BUILDS(void, dspIirDirectNumeratorBlock, (const float* src, float* dst, int count, const float* taps4, int order));
// y[N+k] = v[k] + c0 y[N+k-1] + ... + c(N-1) y[k] for k < count (count >= 0, N >= 1), four outputs a pass
// from the recursion table of the build's family; y[0 .. N-1] hold the N previous outputs.
DSP_DECLARE_SSE_BUILDS(void, dspIirDirectRecursionBlock, (const float* v, float* y, int count, const float* table, int order));
// The generic build's whole "II01" call, at double precision with y and the delay words rounded to single
// precision when stored; two samples a pass from order 2.
void dspIirDirectTdf2_Generic(const float* src, float* dst, int len, DspIirState* state);

// --- Biquad sections ---

// Every section of an "II29" state over the block: section 0 from src to dst, the others in place on
// dst. Returns 0.
DSP_DECLARE_BUILDS(DspStatus, dspIirCascadeDf1, (const float* src, float* dst, int count, DspIirState* state));
// One direct-form-I section over count samples (src may equal dst): SSE builds from a 32-float table
// (single steps until dst reaches a 16-byte boundary, then four outputs a pass), the generic build from
// the five coefficients at double precision. history = x[n-2], x[n-1], y[n-2], y[n-1], read and written
// back.
DSP_DECLARE_BUILDS(void, dspIirBiquadDf1, (const float* src, float* dst, int count, const float* table, float* history));
// The "II02" call of the Avx, Sse41 and Ssse3 builds: section after section, the first two samples in
// transposed direct form II, the rest through dspIirBiquadDf1, the delay words rebuilt from the ends.
void dspIirCascadeTdf2_Avx(const float* src, float* dst, int len, DspIirState* state);
void dspIirCascadeTdf2_Sse41(const float* src, float* dst, int len, DspIirState* state);
void dspIirCascadeTdf2_Ssse3(const float* src, float* dst, int len, DspIirState* state);
// dst[k] = (b2 src[k] + b1 src[k+1]) + b0 src[k+2] from three groups b0, b1, b2; any alignment.
DSP_DECLARE_SSE_BUILDS(void, dspIirBiquadNumeratorBlock, (const float* src, float* dst, int count, const float* taps3));
// y[2+k] = v[k] - a1 y[1+k] - a2 y[k] (count >= 0): the order-2 recursion of the build's family from five
// recursion groups.
DSP_DECLARE_SSE_BUILDS(void, dspIirBiquadRecursionBlock, (const float* v, float* y, int count, const float* table));
// One sample through every section of an "II02" state from its expanded taps:
// y = b0 x + d0; d0 = (b1 x + d1) + (-a1) y; d1 = b2 x + (-a2) y.
DSP_DECLARE_SSE_BUILDS(void, dspIirBiquadCascadeStep, (float x, float* out, DspIirState* state));

// --- Other sample types (nothing in the system calls these) ---
//
// A 16-bit output is the float result times 2^-sf, rounded to nearest with ties to even and saturated to
// [-32768, 32767] (NaN gives -32768). The factor is exact for every sf: within -127..126 it is one power
// of two, as the exponent field allows; beyond, the product is taken in two exact steps, and sf is held
// within +-170, past which no float result changes.
//
// Complex states: taps are 2N+1 complex values b0..bN, a1..aN (cascades: b0 b1 b2 a1 a2 per section),
// the delay line N complex values and a zero one (cascades: two per section, order = twice the section
// count); expandedTaps from dspIirComplexDirectExpandedTaps (order 4 and up) or
// dspIirComplexBiquadExpandedTaps (five sections and up). Real 16-bit states are laid out as "II01" and
// "II02" in the Sse3 and Sse2 builds.

DSP_DECLARE_SSE_BUILDS(void, dspIirDirectStepS16, (int16_t x, int16_t* out, DspIirState* state, int sf));
DSP_DECLARE_SSE_BUILDS(void, dspIirDirectStepS16WithF32, (int16_t x, int16_t* out, float* outF32, DspIirState* state, int sf));
DSP_DECLARE_SSE_BUILDS(void, dspIirDirectStepC32, (DspComplex32 x, DspComplex32* out, DspIirState* state));
DSP_DECLARE_SSE_BUILDS(void, dspIirDirectStepCS16, (DspComplex16 x, DspComplex16* out, DspIirState* state, int sf));
DSP_DECLARE_SSE_BUILDS(void, dspIirDirectStepCS16WithC32,
                       (DspComplex16 x, DspComplex16* out, DspComplex32* outC32, DspIirState* state, int sf));
DSP_DECLARE_SSE_BUILDS(void, dspIirBiquadCascadeStepS16, (int16_t x, int16_t* out, DspIirState* state, int sf));
DSP_DECLARE_SSE_BUILDS(void, dspIirBiquadCascadeStepC32, (DspComplex32 x, DspComplex32* out, DspIirState* state));
DSP_DECLARE_SSE_BUILDS(void, dspIirBiquadCascadeStepCS16, (DspComplex16 x, DspComplex16* out, DspIirState* state, int sf));

// Numerator blocks: dst[k] = b0 src[k+N] + ... + bN src[k], taps from the oldest; dst 16-byte aligned.
DSP_DECLARE_SSE_BUILDS(void, dspIirDirectNumeratorBlockS16, (const int16_t* src, float* dst, int count, const float* taps4, int order));
DSP_DECLARE_SSE_BUILDS(void, dspIirDirectNumeratorBlockC32,
                       (const DspComplex32* src, DspComplex32* dst, int count, const float* taps, int order));
DSP_DECLARE_SSE_BUILDS(void, dspIirDirectNumeratorBlockCS16,
                       (const DspComplex16* src, DspComplex32* dst, int count, const float* taps, int order));
DSP_DECLARE_SSE_BUILDS(void, dspIirBiquadNumeratorBlockS16, (const int16_t* src, float* dst, int count, const float* taps3));

// Recursion blocks: y[N+k] = num[k] - a1 y[N+k-1] - ... - aN y[k]; y[0 .. N-1] the previous outputs; the
// 16-bit forms also write out[N+k], every output converted. Every float output is stored in y, so after
// the call y ends with the block's last N outputs. The complex forms add a group's terms from the oldest
// past output on, then the numerator values; their single outputs sum the past outputs oldest first and
// add the numerator value last.
DSP_DECLARE_SSE_BUILDS(void, dspIirDirectRecursionBlockS16,
                       (const float* num, float* y, int count, const float* table, int order, int16_t* out, int sf));
DSP_DECLARE_SSE_BUILDS(void, dspIirDirectRecursionBlockC32,
                       (const DspComplex32* num, DspComplex32* y, int count, const float* tables, int order));
DSP_DECLARE_SSE_BUILDS(void, dspIirDirectRecursionBlockCS16, (const DspComplex32* num, DspComplex32* y, int count,
                                                              const float* tables, int order, DspComplex16* out, int sf));
DSP_DECLARE_SSE_BUILDS(void, dspIirBiquadRecursionBlockS16,
                       (const float* num, float* y, int count, const float* table, int16_t* out, int sf));

// Two signals, each through its own direct-form-I section, in step.
DSP_DECLARE_SSE_BUILDS(void, dspIirBiquadDf1Pair, (const float* srcA, const float* srcB, float* dstA, float* dstB, int count,
                                                   const float* tableA, const float* tableB, float* historyA, float* historyB));
