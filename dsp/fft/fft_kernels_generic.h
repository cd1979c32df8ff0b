/*
 * Maps the generic build's table builders, bit reversal, radix passes, large-order transform and
 * scaling onto the static members that the fftentry templates reach through K. Members that take
 * Fwd choose the forward or the inverse generic routine at compile time.
 */
#pragma once
// The generic FFT routines under the names the entry templates use (see dsp/fft/fft_kernels_sse.h).
// Included only by generic build files: internal linkage.

#include "dsp/arith_reduce.h"
#include "dsp/fft/fft_bitrev.h"
#include "dsp/fft/fft_large.h"
#include "dsp/fft/fft_radix.h"
#include "dsp/fft/fft_tables.h"
#include "dsp/memory.h"

namespace {

struct FftKernels {
    // The tiers compare this with dspLevelGeneric to skip the mid-size routine and to give specs
    // below the large tier no work buffer.
    static constexpr int level = dspLevelGeneric;
    static void zero(void* p, int bytes) { dspBlockZero_Generic(p, bytes); }
    static uint8_t* buildBitRevTable(int order, int32_t* dst) { return dspFftBuildBitRevTable_Generic(order, dst); }
    static uint8_t* buildTwiddles(int order, const float* sine, int sineOrder, float* dst)
    {
        return dspFftBuildTwiddles_Generic(order, sine, sineOrder, dst);
    }
    static void tableWorkSize(int order, int* s, int* i, int* w) { dspFftTableWorkSize_Generic(order, s, i, w); }
    static uint8_t* buildTables(DspFftSpec* spec, int order, const float* sine, int sineOrder, uint8_t* dst, uint8_t* scratch)
    {
        return dspFftBuildTables_Generic(spec, order, sine, sineOrder, dst, scratch);
    }
    // No mid-size routine: the tiers never call it at this level.
    template <bool Fwd>
    static void medium(const float*, float*, int, const float*, const int32_t*, float*)
    {
    }
    // The generic passes need no work buffer, so the last argument is dropped. The data must
    // already be in bit-reversed order.
    template <bool Fwd>
    static void passes(float* data, int n, const float* twiddles, float*)
    {
        Fwd ? dspFftFwdPasses_Generic(data, n, twiddles) : dspFftInvPasses_Generic(data, n, twiddles);
    }
    static void bitReverse(const float* src, float* dst, int n, const int32_t* t) { dspFftBitReverse_Generic(src, dst, n, t); }
    static void bitReverseInPlace(float* data, int n, const int32_t* t) { dspFftBitReverseInPlace_Generic(data, n, t); }
    template <bool Fwd>
    static void recursive(const DspFftSpec* spec, const float* src, float* dst, int order, float* buffer)
    {
        Fwd ? dspFftFwdRecursive_Generic(spec, src, dst, order, buffer) : dspFftInvRecursive_Generic(spec, src, dst, order, buffer);
    }
    // len counts floats, so runTiers passes 2 * n for n complex values.
    static void mulConst(float value, float* data, int len) { dspMulConstF32InPlace_Generic(value, data, len); }
};

}  // namespace
