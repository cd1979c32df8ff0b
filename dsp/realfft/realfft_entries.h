#pragma once
// The real FFT's set-up and transforms, written once over the routines of one level. Included only by
// dsp/realfft/realfft_generic.cpp and dsp/realfft/realfft_sse.inc: internal linkage.
//
// K is the level's FftKernels (dsp/fft/fft_kernels_sse.h, fft_kernels_generic.h) with the real FFT's
// own: getSizes and init (this level's dspRealFftSize and dspRealFftInit), buildRecombFwd,
// buildRecombInv, recombineFwd, recombineInv, and mulPairs(taps, srcdst, pairs), the complex products
// of the spectrum multiply.
//
// Tiers by order, m = order - 1 the order of the half-length complex FFT, T the level's medium limit
// (dsp/fft/fft_plan.h): real codelets up to dspRealFftCodeletLimit; complex codelets for m up to 5; then
// the complex FFT's tiers of order m (mid-size routine, bit reversal and passes at T, large orders above
// T), with the tables the set-up lays out for exactly those.

#include <cstring>

#include "dsp/dft/codelets/codelet_table.h"
#include "dsp/fft/fft_entries.h"
#include "dsp/realfft/realfft.h"
#include "dsp/realfft/realfft_codelets.h"

namespace {
namespace realfftentry {

template <class K>
constexpr bool isCodeletOrder(int order)
{
    return order <= dspRealFftCodeletLimit[K::level];
}

template <class K>
DspStatus size(int order, int flag, int* specBytes, int* initBytes, int* workBytes)
{
    if (const DspStatus status = fftentry::checkSizing(order, flag, specBytes, initBytes, workBytes); status != dspOk)
        return status;
    if (isCodeletOrder<K>(order)) {
        *specBytes = dspRealFftSmallSpecBytes;
        *initBytes = *workBytes = 0;
        return dspOk;
    }
    const int n = 1 << order, m = order - 1;
    int tables = 0, init = 0, work = 0;
    if (m >= 6) fftentry::tableSizes<K>(m, &tables, &init, &work);
    *specBytes = tables + 2 * dspAlign32(2 * n) + dspRealFftHeaderSlackBytes;
    *initBytes = order <= 10 ? 0 : dspFftQuarterTableBytes(order) + init + 32;
    *workBytes = work > 0 ? work + 32 : 0;
    return dspOk;
}

template <class K>
DspStatus init(DspRealFftSpec** spec_out, int order, int flag, int hint, uint8_t* specBlock, uint8_t* initBlock)
{
    if (const DspStatus status = fftentry::checkInit(spec_out, order, specBlock); status != dspOk) return status;
    auto* spec = reinterpret_cast<DspRealFftSpec*>(dspAlignUp32(specBlock));
    K::zero(spec, dspRealFftHeaderBytes);
    spec->ownsBlock = 0;
    spec->order = order;
    spec->hint = hint;
    // The real forward transform is the exponent -1 one, whose flag the complex view calls scaleInverse.
    if (!fftentry::setScale(dspRealFftComplexSpec(spec), flag, 1 << order)) return dspErrScaleFlag;
    if (!isCodeletOrder<K>(order)) {
        // The tag is set last: a record whose set-up failed is never valid.
        fftentry::SineTable sine;
        if (!fftentry::sineTable(order, initBlock, sine)) return dspErrNullPointer;
        uint8_t* end = dspAlignUp32(reinterpret_cast<uint8_t*>(spec) + dspRealFftHeaderBytes);
        if (order - 1 >= 6) end = fftentry::buildTables<K>(dspRealFftComplexSpec(spec), order - 1, sine);
        spec->recombForward = reinterpret_cast<float*>(end);
        spec->recombInverse = reinterpret_cast<float*>(K::buildRecombFwd(order, sine.table, sine.order, spec->recombForward));
        K::buildRecombInv(order, sine.table, sine.order, spec->recombInverse);
    }
    spec->tag = dspRealFftSpecTag;
    *spec_out = spec;
    return dspOk;
}

template <class K>
DspStatus create(DspRealFftSpec** spec_out, int order, int flag, int hint)
{
    return fftentry::create<K>(spec_out, order, flag, hint, &DspRealFftSpec::ownsBlock);
}

inline DspStatus check(const float* src, const float* dst, const DspRealFftSpec* spec)
{
    if (!spec) return dspErrNullPointer;
    if (spec->tag != dspRealFftSpecTag) return dspErrWrongTag;
    if (!src || !dst) return dspErrNullPointer;
    return dspOk;
}

// The level's codelets of the forward transform, or of the inverse one.
template <class K, bool Inverse>
const DspRealFftCodeletBlock& codelets()
{
    const DspRealFftCodeletRow& row = dspRealFftCodeletTable[dspCodeletRow(K::level)];
    return Inverse ? row.inverse : row.forward;
}

// Entry `order` of a block's real codelets, or of its complex ones, scaled when `scaled`.
inline void runCodelet(const DspRealFftCodeletBlock& block, bool complex, bool scaled, float scale, const float* src,
                       float* dst, int order)
{
    if (scaled)
        (complex ? block.complexScaled : block.realScaled)[order](src, dst, scale);
    else
        (complex ? block.complex : block.real)[order](src, dst);
}

// The half-length complex FFT of order m >= 4 from src to dst (equal, or not overlapping): exponent -1
// for the forward real transform (Fwd false), +1 for the inverse, scaled by the real transform's flag.
template <class K, bool Fwd>
void halfLength(const DspRealFftSpec* spec, const float* src, float* dst, int m, float* work)
{
    if (m <= 5) {
        runCodelet(codelets<K, Fwd>(), true, Fwd ? spec->scaleInverse == 1 : spec->scaleForward == 1, spec->scale, src, dst, m);
        return;
    }
    fftentry::runTiers<K, Fwd>(dspRealFftComplexSpec(spec), src, dst, m, work);
}

// The packed forward transform of a checked spec into dst.
template <class K>
DspStatus forwardPacked(const float* src, float* dst, const DspRealFftSpec* spec, uint8_t* buffer)
{
    const int order = spec->order;
    if (isCodeletOrder<K>(order)) {
        runCodelet(codelets<K, false>(), false, spec->scaleForward == 1, spec->scale, src, dst, order);
        return dspOk;
    }
    fftentry::WorkArea work;
    if (!work.acquire(spec->workBytes, buffer)) return dspErrNoMemory;
    halfLength<K, false>(spec, src, dst, order - 1, work.get());
    // Z0 = (sum of the even samples, sum of the odd ones): X0 and X(N/2).
    const float a = dst[0], b = dst[1];
    dst[0] = a + b;
    dst[1] = a - b;
    K::recombineFwd(dst, 1 << (order - 1), 1, spec->recombForward);
    return dspOk;
}

// The packed inverse transform of a checked spec into dst (src may be dst).
template <class K>
DspStatus inversePacked(const float* src, float* dst, const DspRealFftSpec* spec, uint8_t* buffer)
{
    const int order = spec->order;
    if (isCodeletOrder<K>(order)) {
        runCodelet(codelets<K, true>(), false, spec->scaleInverse == 1, spec->scale, src, dst, order);
        return dspOk;
    }
    fftentry::WorkArea work;
    if (!work.acquire(spec->workBytes, buffer)) return dspErrNoMemory;
    const int h = 1 << (order - 1);
    const float x0 = src[0], xh = src[1];
    dst[0] = x0 + xh;
    dst[1] = x0 - xh;
    K::recombineInv(src, dst, h, -1, spec->recombInverse);
    halfLength<K, true>(spec, dst, dst, order - 1, work.get());
    return dspOk;
}

template <class K>
DspStatus forward(const float* src, float* dst, const DspRealFftSpec* spec, uint8_t* buffer)
{
    const DspStatus status = check(src, dst, spec);
    return status != dspOk ? status : forwardPacked<K>(src, dst, spec, buffer);
}

template <class K>
DspStatus inverse(const float* src, float* dst, const DspRealFftSpec* spec, uint8_t* buffer)
{
    const DspStatus status = check(src, dst, spec);
    return status != dspOk ? status : inversePacked<K>(src, dst, spec, buffer);
}

// The packed transform, then X(N/2) moved from place 1 to the end.
template <class K>
DspStatus forwardOrdered(const float* src, float* dst, const DspRealFftSpec* spec, uint8_t* buffer)
{
    DspStatus status = check(src, dst, spec);
    if (status == dspOk) status = forwardPacked<K>(src, dst, spec, buffer);
    if (status != dspOk) return status;
    const size_t n = size_t{1} << spec->order;
    if (n > 2) {
        const float nyquist = dst[1];
        std::memmove(dst + 1, dst + 2, (n - 2) * sizeof(float));
        dst[n - 1] = nyquist;
    }
    return dspOk;
}

// The ordered spectrum put into dst in the packed layout, then the packed inverse in place there.
template <class K>
DspStatus inverseOrdered(const float* src, float* dst, const DspRealFftSpec* spec, uint8_t* buffer)
{
    const DspStatus status = check(src, dst, spec);
    if (status != dspOk) return status;
    const size_t n = size_t{1} << spec->order;
    // A buffer the call would have to allocate is taken first, so that a refusal leaves dst untouched.
    fftentry::WorkArea work;
    if (!isCodeletOrder<K>(spec->order) && !work.acquire(spec->workBytes, buffer)) return dspErrNoMemory;
    if (n > 1) {
        const float nyquist = src[n - 1];
        std::memmove(dst + 2, src + 1, (n - 2) * sizeof(float));
        dst[1] = nyquist;
    }
    dst[0] = src[0];
    return inversePacked<K>(dst, dst, spec, reinterpret_cast<uint8_t*>(work.get()));
}

// srcdst[i] *= taps[i] for a real place; by memcpy, as the spectra may start at any byte address.
inline void mulReal(const float* taps, float* srcdst, int i)
{
    float a, t;
    std::memcpy(&a, srcdst + i, sizeof a);
    std::memcpy(&t, taps + i, sizeof t);
    a *= t;
    std::memcpy(srcdst + i, &a, sizeof a);
}

template <class K>
DspStatus mulSpectrum(const float* taps, float* srcdst, int len)
{
    if (!taps || !srcdst) return dspErrNullPointer;
    if (len <= 0) return dspErrLength;
    mulReal(taps, srcdst, 0);
    int first = 1;
    if (len % 2 == 0) {
        mulReal(taps, srcdst, 1);
        first = 2;
    }
    const int pairs = (len - first) / 2;
    if (pairs > 0) K::mulPairs(taps + first, srcdst + first, pairs);
    return dspOk;
}

}  // namespace realfftentry
}  // namespace
