// Generic builds of the real FFT's set-up, transforms and spectrum multiply; free and buffer size,
// which every build shares.

#include "dsp/fft/fft_kernels_generic.h"
#include "dsp/scalar_access.h"
#include "dsp/realfft/realfft_entries.h"
#include "dsp/realfft/realfft_recomb_tables.h"
#include "dsp/realfft/realfft_recombine.h"

namespace {

// Adds the real FFT's own routines to the generic FftKernels, so the realfftentry templates reach
// only generic builds. getSizes and init route back to this file's exported functions.
struct Kernels : FftKernels {
    static DspStatus getSizes(int order, int flag, int hint, int* s, int* i, int* w)
    {
        return dspRealFftSize_Generic(order, flag, hint, s, i, w);
    }
    static DspStatus init(DspRealFftSpec** out, int order, int flag, int hint, uint8_t* block, uint8_t* initBlock)
    {
        return dspRealFftInit_Generic(out, order, flag, hint, block, initBlock);
    }
    static uint8_t* buildRecombFwd(int order, const float* sine, int sineOrder, float* dst)
    {
        return dspRealFftBuildRecombFwd_Generic(order, sine, sineOrder, dst);
    }
    static uint8_t* buildRecombInv(int order, const float* sine, int sineOrder, float* dst)
    {
        return dspRealFftBuildRecombInv_Generic(order, sine, sineOrder, dst);
    }
    static void recombineFwd(float* data, int h, int direction, const float* table)
    {
        dspRealFftRecombineFwd_Generic(data, h, direction, table);
    }
    static void recombineInv(const float* src, float* dst, int h, int direction, const float* table)
    {
        dspRealFftRecombineInv_Generic(src, dst, h, direction, table);
    }
    // Two pairs a step, then the odd one, at double precision (the products exact).
    static void mulPairs(const float* taps, float* srcdst, int pairs)
    {
        // The complex product of pair k, (a + ib)(c + id), is worked out in double and rounded to
        // float once per part. For example, (1, 2) times (3, 4) gives (1·3 − 2·4, 1·4 + 2·3) =
        // (−5, 10).
        auto one = [&](size_t k) {
            const double c = scalar::load(taps, 2 * k), d = scalar::load(taps, 2 * k + 1);
            const double a = scalar::load(srcdst, 2 * k), b = scalar::load(srcdst, 2 * k + 1);
            scalar::store(srcdst, 2 * k, static_cast<float>(a * c - b * d));
            scalar::store(srcdst, 2 * k + 1, static_cast<float>(a * d + b * c));
        };
        size_t k = 0;
        const size_t n = static_cast<size_t>(pairs);
        // With pairs = 5, the loop handles pairs 0 to 3 (k = 0 and 2), and the check after it
        // handles pair 4.
        for (; k + 2 <= n; k += 2) {
            one(k);
            one(k + 1);
        }
        if (k < n) one(k);
    }
};

}  // namespace

// The hint is ignored here, so the sizes depend only on order and flag.
DspStatus dspRealFftSize_Generic(int order, int flag, int, int* specBytes, int* initBytes, int* workBytes)
{
    return realfftentry::size<Kernels>(order, flag, specBytes, initBytes, workBytes);
}

// Unlike the size query, init keeps the hint, which it stores in the spec.
DspStatus dspRealFftInit_Generic(DspRealFftSpec** spec_out, int order, int flag, int hint, uint8_t* specBlock, uint8_t* initBlock)
{
    return realfftentry::init<Kernels>(spec_out, order, flag, hint, specBlock, initBlock);
}

DspStatus dspRealFftCreate_Generic(DspRealFftSpec** spec_out, int order, int flag, int hint)
{
    return realfftentry::create<Kernels>(spec_out, order, flag, hint);
}

// Returns the end of the table it wrote. Init places the inverse table at that address, straight
// after the forward one.
uint8_t* dspRealFftBuildRecombFwd_Generic(int order, const float* sine, int sineOrder, float* dst)
{
    return recombtab::build<true, false>(order, sine, sineOrder, dst);
}

uint8_t* dspRealFftBuildRecombInv_Generic(int order, const float* sine, int sineOrder, float* dst)
{
    return recombtab::build<false, false>(order, sine, sineOrder, dst);
}

// Rejects a null spec, a wrong tag or a null src or dst before any data is touched.
DspStatus dspRealFftFwd_Generic(const float* src, float* dst, const DspRealFftSpec* spec, uint8_t* buffer)
{
    return realfftentry::forward<Kernels>(src, dst, spec, buffer);
}

DspStatus dspRealFftInv_Generic(const float* src, float* dst, const DspRealFftSpec* spec, uint8_t* buffer)
{
    return realfftentry::inverse<Kernels>(src, dst, spec, buffer);
}

DspStatus dspRealFftFwdOrdered_Generic(const float* src, float* dst, const DspRealFftSpec* spec, uint8_t* buffer)
{
    return realfftentry::forwardOrdered<Kernels>(src, dst, spec, buffer);
}

DspStatus dspRealFftInvOrdered_Generic(const float* src, float* dst, const DspRealFftSpec* spec, uint8_t* buffer)
{
    return realfftentry::inverseOrdered<Kernels>(src, dst, spec, buffer);
}

// Element 0 is always real, and for an even len element 1 is real as well (X(N/2) in the packed
// layout). For len = 8, elements 0 and 1 are multiplied alone and 3 complex pairs follow; for len
// = 7, element 0 is alone and 3 pairs follow.
DspStatus dspRealFftMulSpectrum_Generic(const float* taps, float* srcdst, int len)
{
    return realfftentry::mulSpectrum<Kernels>(taps, srcdst, len);
}

// create passes &ownsBlock, while init clears it, so freeSpec can tell a block the library
// allocated from one the caller supplied.
DspStatus dspRealFftFree_Generic(DspRealFftSpec* spec)
{
    return fftentry::freeSpec(spec, dspRealFftSpecTag, &DspRealFftSpec::ownsBlock);
}

// Shared by every build; it reports the work buffer size after checking the spec's tag.
DspStatus dspRealFftGetBufferSize_Generic(const DspRealFftSpec* spec, int* size_out)
{
    return fftentry::bufferSize(spec, dspRealFftSpecTag, size_out);
}
