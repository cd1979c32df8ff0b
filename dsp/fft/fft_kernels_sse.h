#pragma once
// The FFT routines of one SSE level under level-independent names, for the entry templates of the
// complex FFT (dsp/fft/fft_entries.h) and of the real FFT, which runs the complex FFT on half its length.
// Included only by SSE build files, after dsp/sse_build.h: internal linkage, each level its own copy.

#include "dsp/arith_reduce.h"
#include "dsp/fft/fft_bitrev.h"
#include "dsp/fft/fft_large.h"
#include "dsp/fft/fft_radix.h"
#include "dsp/fft/fft_tables.h"
#include "dsp/memory.h"

namespace {

struct FftKernels {
    static constexpr int level = kDspLevel;
    static void zero(void* p, int bytes) { DSP_BUILD(dspBlockZero)(p, bytes); }
    static uint8_t* buildBitRevTable(int order, int32_t* dst) { return DSP_BUILD(dspFftBuildBitRevTable)(order, dst); }
    static uint8_t* buildTwiddles(int order, const float* sine, int sineOrder, float* dst)
    {
        return DSP_BUILD(dspFftBuildTwiddles)(order, sine, sineOrder, dst);
    }
    static void tableWorkSize(int order, int* s, int* i, int* w) { DSP_BUILD(dspFftTableWorkSize)(order, s, i, w); }
    static uint8_t* buildTables(DspFftSpec* spec, int order, const float* sine, int sineOrder, uint8_t* dst, uint8_t* scratch)
    {
        return DSP_BUILD(dspFftBuildTables)(spec, order, sine, sineOrder, dst, scratch);
    }
    template <bool Fwd>
    static void medium(const float* src, float* dst, int n, const float* twiddles, const int32_t* table, float* buffer)
    {
        Fwd ? DSP_BUILD(dspFftFwdMedium)(src, dst, n, twiddles, table, buffer)
            : DSP_BUILD(dspFftInvMedium)(src, dst, n, twiddles, table, buffer);
    }
    template <bool Fwd>
    static void passes(float* data, int n, const float* twiddles, float* buffer)
    {
        Fwd ? DSP_BUILD(dspFftFwdPasses)(data, n, twiddles, buffer, 1) : DSP_BUILD(dspFftInvPasses)(data, n, twiddles, buffer, 1);
    }
    static void bitReverse(const float* src, float* dst, int n, const int32_t* t) { DSP_BUILD(dspFftBitReverse)(src, dst, n, t); }
    static void bitReverseInPlace(float* data, int n, const int32_t* t) { DSP_BUILD(dspFftBitReverseInPlace)(data, n, t); }
    template <bool Fwd>
    static void recursive(const DspFftSpec* spec, const float* src, float* dst, int order, float* buffer)
    {
        Fwd ? DSP_BUILD(dspFftFwdRecursive)(spec, src, dst, order, buffer)
            : DSP_BUILD(dspFftInvRecursive)(spec, src, dst, order, buffer);
    }
    static void mulConst(float value, float* data, int len) { DSP_BUILD(dspMulConstF32InPlace)(value, data, len); }
};

}  // namespace
