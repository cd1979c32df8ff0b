/*
 * Builds and manages an IIR filter state in one allocation. stateSize totals the bytes;
 * stateLayout carves the record and its float regions out of a block; loadDelayLine and
 * normalizeTaps fill those regions; allocState runs these steps in that order and releases the
 * block if the taps are refused. create is allocState with the direct-form tag, after its argument
 * checks. free, getDelayLine and setDelayLine act on any state whose tag dspIirIsKnownTag accepts.
 * Each region size in stateSize must match a take call in stateLayout, in the same order, or later
 * regions overrun the block.
 */
#pragma once
// The IIR state operations, written once over the services of one level. Included only by
// dsp/iir/iir_state_generic.cpp and dsp/iir/iir_state_sse.inc: internal linkage.
//
// L provides: kSseLayout (four-wide tables and block buffer laid out), with it kDiagonal (the recursion
// table's D), allocBytes, release, copy and zero (the level's dspAllocBytes, dspFree, dspCopyF32,
// dspZeroF32), and reciprocal(a0) -> the value the taps are multiplied by, with the level's precision.

#include <cstdint>
#include <limits>

#include "dsp/iir/iir.h"
#include "dsp/iir/iir_tables.h"

namespace {
namespace iirsetup {

// Rounds up to a multiple of 16 (20 -> 32, 32 -> 32), so every region starts on a 16-byte boundary
// once the record does.
constexpr int64_t align16(int64_t bytes) { return (bytes + 15) & ~int64_t{15}; }

// The record region, and slack to place the record on a 32-byte boundary.
constexpr int64_t kRecordBytes = align16(sizeof(DspIirState));
// Covers the up to 31 bytes stateLayout skips when it rounds the block address up to a multiple of
// 32.
constexpr int64_t kSlackBytes = 32;

template <class L>
int stateSize(int order)
{
    // allocState turns this -1 into dspErrNoMemory.
    if (order <= 0) return -1;
    // Widened to 64 bits so the sum cannot wrap before it is compared with the int maximum.
    const int64_t n = order;
    // Taps hold 2N+1 floats (b0..bN, a1..aN; a0 is not kept), and the delay line holds N+1 floats
    // (the delay words plus a zero word). For order 2 these are align16(20) = 32 and align16(12) =
    // 16 bytes.
    int64_t bytes = kSlackBytes + kRecordBytes + align16(4 * (2 * n + 1)) + align16(4 * (n + 1));
    // N+1 groups of four-wide taps and N+3 recursion groups: the sizes that dspIirFourWide and
    // dspIirRecursionTable write in normalizeTaps.
    if constexpr (L::kSseLayout) bytes += 16 * (n + 1) + 16 * (n + 3) + 4 * int64_t{dspIirBlockLength};
    return bytes <= std::numeric_limits<int>::max() ? static_cast<int>(bytes) : -1;
}

template <class L>
DspIirState* stateLayout(uint8_t* block, uint32_t tag, int order)
{
    // The block must hold at least stateSize bytes; the slack keeps every region inside it after
    // this round-up.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + 31) & ~uintptr_t{31};
    auto* state = reinterpret_cast<DspIirState*>(start);
    *state = DspIirState{};
    const int64_t n = order;
    uint8_t* p = reinterpret_cast<uint8_t*>(start) + kRecordBytes;
    // Hands out p and advances it, so the order and sizes of the calls below fix the layout.
    auto take = [&](int64_t bytes) {
        float* region = reinterpret_cast<float*>(p);
        p += bytes;
        return region;
    };
    state->tag = tag;
    state->taps = take(align16(4 * (2 * n + 1)));
    state->delay = take(align16(4 * (n + 1)));
    state->order = order;
    // allocated stays 0 until allocState succeeds, so free never releases a state laid out in a
    // block the caller owns.
    state->sections = 0;
    state->allocated = 0;
    if constexpr (L::kSseLayout) {
        state->taps4 = take(16 * (n + 1));
        state->recursion4 = take(16 * (n + 3));
        state->blockBuffer = take(4 * int64_t{dspIirBlockLength});
        state->blockBuffer2 = nullptr;
    }
    return state;
}

template <class L>
void loadDelayLine(DspIirState* state, const float* delay_or_null)
{
    // Only the order delay words are written; the zero word at delay[order] is left as it is.
    if (delay_or_null)
        L::copy(delay_or_null, state->delay, state->order);
    else
        L::zero(state->delay, state->order);
}

template <class L>
DspStatus normalizeTaps(DspIirState* state, const float* taps)
{
    const int n = state->order;
    // The input taps are b0..bN, a0, a1..aN. For order 2 they are b0 b1 b2 a0 a1 a2, with a0 =
    // taps[3].
    const float a0 = taps[n + 1];
    // A NaN a0 would make every tap NaN; it is refused like a zero one.
    if (a0 == 0.0f || a0 != a0) return dspErrDivideByZero;
    // Each product is formed in the type of r and rounded to float once. Because a0 is dropped,
    // a_j (taps[n+1+j]) lands at t[n+j].
    const auto r = L::reciprocal(a0);
    float* t = state->taps;
    t[0] = static_cast<float>(taps[0] * r);
    for (int j = 1; j <= n; ++j) {
        t[j] = static_cast<float>(taps[j] * r);
        t[n + j] = static_cast<float>(taps[n + 1 + j] * r);
    }
    if constexpr (L::kSseLayout) {
        // Built from the normalised taps, so these calls must follow the loop: N+1 numerator
        // groups, then the recursion table over a1..aN.
        dspIirFourWide(t, n + 1, state->taps4);
        dspIirRecursionTable(t + n + 1, n, L::kDiagonal, state->recursion4);
    }
    return dspOk;
}

template <class L>
DspStatus allocState(DspIirState** state_out, uint32_t tag, const float* taps, int order, const float* delay_or_null)
{
    const int bytes = stateSize<L>(order);
    if (bytes <= 0) return dspErrNoMemory;
    uint8_t* block = L::allocBytes(bytes);
    if (!block) return dspErrNoMemory;
    DspIirState* state = stateLayout<L>(block, tag, order);
    loadDelayLine<L>(state, delay_or_null);
    // The zero word d_N that the direct step reads; loadDelayLine never writes it, so it is set
    // once here.
    state->delay[order] = 0.0f;
    const DspStatus status = normalizeTaps<L>(state, taps);
    if (status != dspOk) {
        // Releases the original block, not the rounded-up state address; *state_out is left
        // unwritten on failure.
        L::release(block);
        return status;
    }
    state->allocated = 1;
    *state_out = state;
    return dspOk;
}

template <class L>
DspStatus create(DspIirState** state_out, const float* taps, int order, const float* delay_or_null)
{
    if (!taps || !state_out) return dspErrNullPointer;
    // Rejects the order here, before stateSize's -1 could turn it into a memory error.
    if (order <= 0) return dspErrIirOrder;
    return allocState<L>(state_out, dspIirTagDirect, taps, order, delay_or_null);
}

template <class L>
DspStatus free(DspIirState* state)
{
    if (!state) return dspErrNullPointer;
    if (!dspIirIsKnownTag(state->tag)) return dspErrWrongTag;
    // For a state with allocated 0, clearing the tag is all free does: the caller's block is not
    // released, and later operations on the state return dspErrWrongTag.
    state->tag = 0;
    if (state->allocated) L::release(state);
    return dspOk;
}

template <class L>
DspStatus getDelayLine(const DspIirState* state, float* delay_out)
{
    if (!state || !delay_out) return dspErrNullPointer;
    if (!dspIirIsKnownTag(state->tag)) return dspErrWrongTag;
    // Copies only the order delay words, not the trailing zero word, so delay_out needs order
    // floats.
    L::copy(state->delay, delay_out, state->order);
    return dspOk;
}

template <class L>
DspStatus setDelayLine(DspIirState* state, const float* delay_or_null)
{
    if (!state) return dspErrNullPointer;
    if (!dspIirIsKnownTag(state->tag)) return dspErrWrongTag;
    // A null delay_or_null zeroes the delay words and resets the filter's history; the taps are
    // kept.
    loadDelayLine<L>(state, delay_or_null);
    return dspOk;
}

}  // namespace iirsetup
}  // namespace

// The nine state operations of one build, defined from a level's services L; BUILD(name) gives the
// build's name (DSP_BUILD in the SSE builds).
#define DSP_IIR_STATE_BUILDS(L, BUILD)                                                                        \
    int BUILD(dspIirStateSize)(int order) { return iirsetup::stateSize<L>(order); }                           \
    DspIirState* BUILD(dspIirStateLayout)(uint8_t * block, uint32_t tag, int order)                            \
    {                                                                                                          \
        return iirsetup::stateLayout<L>(block, tag, order);                                                    \
    }                                                                                                          \
    void BUILD(dspIirLoadDelayLine)(DspIirState * state, const float* delay_or_null)                           \
    {                                                                                                          \
        iirsetup::loadDelayLine<L>(state, delay_or_null);                                                      \
    }                                                                                                          \
    DspStatus BUILD(dspIirNormalizeTaps)(DspIirState * state, const float* taps)                               \
    {                                                                                                          \
        return iirsetup::normalizeTaps<L>(state, taps);                                                        \
    }                                                                                                          \
    DspStatus BUILD(dspIirAllocState)(DspIirState * *state_out, uint32_t tag, const float* taps, int order,    \
                                      const float* delay_or_null)                                              \
    {                                                                                                          \
        return iirsetup::allocState<L>(state_out, tag, taps, order, delay_or_null);                            \
    }                                                                                                          \
    DspStatus BUILD(dspIirCreate)(DspIirState * *state_out, const float* taps, int order, const float* delay_or_null) \
    {                                                                                                          \
        return iirsetup::create<L>(state_out, taps, order, delay_or_null);                                     \
    }                                                                                                          \
    DspStatus BUILD(dspIirFree)(DspIirState * state) { return iirsetup::free<L>(state); }                     \
    DspStatus BUILD(dspIirGetDelayLine)(const DspIirState* state, float* delay_out)                            \
    {                                                                                                          \
        return iirsetup::getDelayLine<L>(state, delay_out);                                                    \
    }                                                                                                          \
    DspStatus BUILD(dspIirSetDelayLine)(DspIirState * state, const float* delay_or_null)                       \
    {                                                                                                          \
        return iirsetup::setDelayLine<L>(state, delay_or_null);                                                \
    }
