#pragma once
// IIR filters: the state record, its set-up and release, its delay line, and the filter operations.
//
// Three kinds of state, told apart by the tag:
//   "II01" one filter of order N in transposed direct form II, made by dspIirCreate;
//   "II02" a cascade of K second-order sections in transposed direct form II;
//   "II29" a cascade of K second-order sections in direct form I.
// Nothing here makes "II02" or "II29" states; the filter operations accept them laid out as
// dsp/iir/iir_kernels.h describes, with the tables of dsp/iir/iir_tables.h.
//
// A state is laid out for the build family that made it: the generic build keeps taps and delay line
// only, the SSE builds add four-wide tables and a block buffer. Filter a state at the processor level
// that created it. One call at a time per state (the block buffer is scratch for the call).

#include <cstddef>
#include <cstdint>

#include "dsp/dispatch.h"

inline constexpr uint32_t dspIirTagDirect = 0x49493031;         // "II01"
inline constexpr uint32_t dspIirTagBiquadTdf2 = 0x49493032;     // "II02"
inline constexpr uint32_t dspIirTagBiquadDf1 = 0x49493239;      // "II29"

// One of the three kinds above; a freed state's 0 is none.
inline constexpr bool dspIirIsKnownTag(uint32_t tag)
{
    return tag == dspIirTagDirect || tag == dspIirTagBiquadTdf2 || tag == dspIirTagBiquadDf1;
}

// Floats of scratch in the block buffer: the SSE filters cut a call into blocks of at most this many.
inline constexpr int dspIirBlockLength = 1024;
// Floats of one section's direct-form-I block table (eight four-float groups).
inline constexpr int dspIirDf1TableFloats = 32;

// Pointers are plain addresses into the state's own block (8 bytes each here).
struct DspIirState {
    uint32_t tag;            // dspIirTagDirect, dspIirTagBiquadTdf2 or dspIirTagBiquadDf1; 0 once freed
    float* taps;             // 8-byte pointer. II01: b0..bN, a1..aN normalised by a0. Cascades: b0 b1 b2 a1 a2 per section
    float* delay;            // 8-byte pointer. II01: d0..d(N-1) and a word that stays 0. II02: two per section (and, in
                             // the Avx, Sse41 and Ssse3 builds, four history words after them). II29: four per section
    int32_t order;           // II01: N >= 1. Every kind: the delay words the delay-line operations copy
    float* taps4;            // 8-byte pointer. SSE builds: four-wide numerator taps (II01: N+1 groups; II02 Sse3, Sse2:
                             // b0, b1, b2 groups per section)
    float* recursion4;       // 8-byte pointer. SSE builds: four-wide recursion table (II01: N+3 groups; II02 Sse3, Sse2:
                             // five groups per section)
    int32_t sections;        // II02, II29: K. II01: 0
    float* expandedTaps;     // 8-byte pointer. II02 Sse3, Sse2: per section [b0 b1 b2 -] [-a1 -a2 - -]. II01: unset
    float* blockBuffer;      // 8-byte pointer. SSE builds: 1024 floats of scratch (II01; II02 Sse3, Sse2), or one
                             // 32-float direct-form-I table per section (II29; II02 Avx, Sse41, Ssse3)
    float* blockBuffer2;     // 8-byte pointer, null; nothing reads it
    int32_t allocated;       // 1 when dspIirCreate allocated the block: dspIirFree releases only then
};
static_assert(offsetof(DspIirState, taps) == 8 && offsetof(DspIirState, order) == 24 && offsetof(DspIirState, sections) == 48 &&
              offsetof(DspIirState, allocated) == 80 && sizeof(DspIirState) == 88);

// Dispatch entries.
//
// taps holds 2(order+1) floats b0..bN, a0..aN; delay_or_null order initial delay words, or null for
// zeros. -8 null taps, then null state_out; -25 order <= 0; -9 no memory (or an order whose block would
// not fit in 32 bits); -10 a0 equal to zero or NaN. *state_out is written only on success.
DspStatus dspIirCreate(DspIirState** state_out, const float* taps, int order, const float* delay_or_null);
// -8 null; -17 not an IIR state. Clears the tag, so a second free or a later use is refused with -17;
// releases the block only when dspIirCreate allocated it.
DspStatus dspIirFree(DspIirState* state);
// Copies `order` delay words out. -8 null state, then null delay_out; -17.
DspStatus dspIirGetDelayLine(const DspIirState* state, float* delay_out);
// Loads `order` delay words, or zeroes them for null. -8 null state; -17.
DspStatus dspIirSetDelayLine(DspIirState* state, const float* delay_or_null);
// Filters len samples and advances the delay line. -8 null state, src, dst; -6 len <= 0; -17. Nothing
// is written on an error. The in-place form gives the same outputs and delay line as src = dst.
DspStatus dspIirF32(const float* src, float* dst, int len, DspIirState* state);
DspStatus dspIirF32InPlace(float* srcdst, int len, DspIirState* state);

DSP_DECLARE_BUILDS(DspStatus, dspIirCreate, (DspIirState** state_out, const float* taps, int order, const float* delay_or_null));
DSP_DECLARE_BUILDS(DspStatus, dspIirFree, (DspIirState* state));
DSP_DECLARE_BUILDS(DspStatus, dspIirGetDelayLine, (const DspIirState* state, float* delay_out));
DSP_DECLARE_BUILDS(DspStatus, dspIirSetDelayLine, (DspIirState* state, const float* delay_or_null));
DSP_DECLARE_BUILDS(DspStatus, dspIirF32, (const float* src, float* dst, int len, DspIirState* state));
DSP_DECLARE_BUILDS(DspStatus, dspIirF32InPlace, (float* srcdst, int len, DspIirState* state));

// The steps of dspIirCreate, one build per level.
//   StateSize: bytes of the block for an order (-1 when it does not fit in 32 bits).
//   StateLayout: places the record at the block's first 32-byte boundary and points taps, delay line
//     and (SSE builds) tables and block buffer at their regions; section count 0, allocated flag 0.
//   LoadDelayLine: `order` words from delay_or_null, or zeros.
//   NormalizeTaps: taps and (SSE builds) tables from b0..bN, a0..aN; -10 for a0 zero or NaN.
//   AllocState: size, allocate, lay out, load, normalise; the block is released again on failure.
DSP_DECLARE_BUILDS(int, dspIirStateSize, (int order));
DSP_DECLARE_BUILDS(DspIirState*, dspIirStateLayout, (uint8_t* block, uint32_t tag, int order));
DSP_DECLARE_BUILDS(void, dspIirLoadDelayLine, (DspIirState* state, const float* delay_or_null));
DSP_DECLARE_BUILDS(DspStatus, dspIirNormalizeTaps, (DspIirState* state, const float* taps));
DSP_DECLARE_BUILDS(DspStatus, dspIirAllocState, (DspIirState** state_out, uint32_t tag, const float* taps, int order,
                                                 const float* delay_or_null));
