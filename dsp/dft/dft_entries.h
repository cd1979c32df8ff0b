#pragma once
// The DFT's create and transform entries, written once over the routines of one level. Included only by
// dsp/dft/dft_generic.cpp and dsp/dft/dft_sse.inc: internal linkage, so every level keeps its own copy.
//
// K names the level's routines: level, fftCreate, fftForward, fftInverse, mixedRadixInit,
// stridedTwiddles, chirpZInit, mixedRadix<Fwd>, direct, chirpZ, mulConst.

#include <cmath>

#include "dsp/dft/codelets/codelet_table.h"
#include "dsp/dft/dft_setup.h"
#include "dsp/fft/fft.h"
#include "dsp/memory.h"

namespace {
namespace dftentry {

// Fails with `status`, releasing the spec and what it holds.
inline DspStatus refuse(DspDftSpec* spec, DspStatus status)
{
    dspDftReleaseSpec(spec);
    return status;
}

template <class K>
DspStatus create(DspDftSpec** spec_out, int n, int flag, int hint)
{
    if (!spec_out) return dspErrNullPointer;
    if (n < 1) return dspErrLength;
    auto* spec = reinterpret_cast<DspDftSpec*>(dspAllocBytes_Generic(sizeof(DspDftSpec)));
    if (!spec) return dspErrNoMemory;
    dspZeroBytes_Generic(spec, sizeof(DspDftSpec));
    spec->tag = dspDftSpecTag;
    spec->length = n;
    spec->hint = hint;
    switch (flag) {
    case 8: break;
    case 4:
        spec->scaleInverse = spec->scaleForward = 1;
        spec->scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(n)));
        break;
    case 1:
        spec->scaleInverse = 1;
        spec->scale = static_cast<float>(1.0 / n);
        break;
    case 2:
        spec->scaleForward = 1;
        spec->scale = static_cast<float>(1.0 / n);
        break;
    default: return refuse(spec, dspErrScaleFlag);
    }

    if (n <= dspDftCodeletMaxLength) {
        spec->workBytes = 0;
        *spec_out = spec;
        return dspOk;
    }
    if ((n & (n - 1)) == 0) {
        spec->powerOfTwo = 1;
        int order = 0;
        while ((1 << order) < n) ++order;
        const DspStatus status = K::fftCreate(&spec->fftSpec, order, flag, hint);
        if (status != dspOk) return refuse(spec, status);
        dspFftGetBufferSize_Generic(spec->fftSpec, &spec->workBytes);
        *spec_out = spec;
        return dspOk;
    }
    if (n >= (1 << 27)) return refuse(spec, dspErrLength);

    // Factorising first keeps the refusal of a long length without a plan free of any table.
    const int records = dspDftFactorise(spec, n);
    if (records == 0 && n >= (1 << 26)) return refuse(spec, dspErrLength);
    DspStatus status = dspOk;
    if (records == 0 && n > dspDftDirectMaxLength) {
        // Chirp-z reads a table of length 2n, which its set-up makes; one of length n would go unread.
        status = K::chirpZInit(spec, n, nullptr, n);
    } else {
        DspComplex32* twiddles = dspDftMakeTwiddles_Generic(n);
        if (!twiddles) return refuse(spec, dspErrNoMemory);
        if (records > 0) {
            spec->lastStage = records - 2;
            spec->mixedRadix = 1;
            status = K::mixedRadixInit(spec, n, twiddles, n);
        } else {
            // An own copy of the n twiddles (with its index offsets on the SSE levels).
            spec->directTwiddles = K::stridedTwiddles(n, twiddles, n);
            status = spec->directTwiddles ? dspOk : dspErrNoMemory;
            spec->workBytes = 8 * n + 32;
        }
        dspFree_Generic(twiddles);
    }
    if (status != dspOk) return refuse(spec, status);
    *spec_out = spec;
    return dspOk;
}

template <class K, bool Fwd>
DspStatus transform(const DspComplex32* src, DspComplex32* dst, const DspDftSpec* spec, uint8_t* buffer)
{
    if (!spec) return dspErrNullPointer;
    if (spec->tag != dspDftSpecTag) return dspErrWrongTag;
    if (!src || !dst) return dspErrNullPointer;
    const int n = spec->length;
    const bool scaled = (Fwd ? spec->scaleForward : spec->scaleInverse) == 1;
    if (n <= dspDftCodeletMaxLength) {
        const DspDftCodeletRow& row = (Fwd ? dspCodeletTable.dftForward : dspCodeletTable.dftInverse)[dspCodeletRow(K::level)];
        const auto* s = reinterpret_cast<const float*>(src);
        auto* d = reinterpret_cast<float*>(dst);
        if (scaled)
            row.scaled[n - 1](s, d, spec->scale);
        else
            row.plain[n - 1](s, d);
        return dspOk;
    }
    uint8_t* work = nullptr;
    uint8_t* owned = nullptr;
    if (spec->workBytes > 0) {
        if (buffer)
            work = dspAlignUp32(buffer);
        else if (!(work = owned = dspAllocBytes_Generic(spec->workBytes)))
            return dspErrNoMemory;
    }
    DspStatus status = dspOk;
    if (spec->powerOfTwo == 1) {
        // The inner spec was made with the same flag and scales itself.
        status = Fwd ? K::fftForward(src, dst, spec->fftSpec, work) : K::fftInverse(src, dst, spec->fftSpec, work);
    } else if (spec->mixedRadix == 1) {
        K::template mixedRadix<Fwd>(spec, src, dst, work);
    } else if (n <= dspDftDirectMaxLength) {
        K::direct(src, dst, n, Fwd ? -1 : 1, spec->directTwiddles, reinterpret_cast<float*>(work));
    } else {
        status = K::chirpZ(spec, src, dst, n, Fwd ? -1 : 1, work);
    }
    // The FFT scales itself; a failed chirp-z leaves dst as it was.
    if (spec->powerOfTwo != 1 && scaled && status == dspOk) K::mulConst(spec->scale, reinterpret_cast<float*>(dst), 2 * n);
    dspFree_Generic(owned);
    return status;
}

}  // namespace dftentry
}  // namespace
