// Generic builds of the FFT entries, sizing and set-up; free and buffer size, which every build shares.

#include "dsp/arith_reduce.h"
#include "dsp/fft/fft.h"
#include "dsp/fft/fft_bitrev.h"
#include "dsp/fft/fft_entries.h"
#include "dsp/fft/fft_large.h"
#include "dsp/fft/fft_radix.h"

namespace {

struct Kernels {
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
    static DspStatus getSizes(int order, int flag, int hint, int* s, int* i, int* w)
    {
        return dspFftGetSizes_Generic(order, flag, hint, s, i, w);
    }
    static DspStatus init(DspFftSpec** out, int order, int flag, int hint, uint8_t* block, uint8_t* initBlock)
    {
        return dspFftInit_Generic(out, order, flag, hint, block, initBlock);
    }
    template <bool Fwd>
    static void medium(const float*, float*, int, const float*, const int32_t*, float*)
    {
    }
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
    static void mulConst(float value, float* data, int len) { dspMulConstF32InPlace_Generic(value, data, len); }
};

}  // namespace

DspStatus dspFftGetSizes_Generic(int order, int flag, int, int* specBytes, int* initBytes, int* workBytes)
{
    return fftentry::getSizes<Kernels>(order, flag, specBytes, initBytes, workBytes);
}

DspStatus dspFftInit_Generic(DspFftSpec** spec_out, int order, int flag, int hint, uint8_t* specBlock, uint8_t* initBlock)
{
    return fftentry::init<Kernels>(spec_out, order, flag, hint, specBlock, initBlock);
}

DspStatus dspFftCreate_Generic(DspFftSpec** spec_out, int order, int flag, int hint)
{
    return fftentry::create<Kernels>(spec_out, order, flag, hint);
}

DspStatus dspFftForward_Generic(const DspComplex32* src, DspComplex32* dst, const DspFftSpec* spec, uint8_t* buffer)
{
    return fftentry::transform<Kernels, true>(src, dst, spec, buffer);
}

DspStatus dspFftInverse_Generic(const DspComplex32* src, DspComplex32* dst, const DspFftSpec* spec, uint8_t* buffer)
{
    return fftentry::transform<Kernels, false>(src, dst, spec, buffer);
}

DspStatus dspFftForwardInPlace_Generic(DspComplex32* srcdst, const DspFftSpec* spec, uint8_t* buffer)
{
    return fftentry::transform<Kernels, true>(srcdst, srcdst, spec, buffer);
}

DspStatus dspFftInverseInPlace_Generic(DspComplex32* srcdst, const DspFftSpec* spec, uint8_t* buffer)
{
    return fftentry::transform<Kernels, false>(srcdst, srcdst, spec, buffer);
}

DspStatus dspFftFree_Generic(DspFftSpec* spec)
{
    if (!spec) return dspErrNullPointer;
    if (spec->tag != dspFftSpecTag) return dspErrWrongTag;
    spec->tag = 0;
    if (spec->allocatedByCreate == 1) dspFree_Generic(spec);
    return dspOk;
}

DspStatus dspFftGetBufferSize_Generic(const DspFftSpec* spec, int* size_out)
{
    if (!size_out || !spec) return dspErrNullPointer;
    if (spec->tag != dspFftSpecTag) return dspErrWrongTag;
    *size_out = spec->workBytes > 0 ? spec->workBytes + 32 : 0;
    return dspOk;
}
