#pragma once
// The chirp-z set-up and transform, written once over the routines of one level. Included only by
// dsp/dft/dft_chirp_generic.cpp and dsp/dft/dft_chirp_sse.inc: internal linkage.
//
// K names the level's routines: fftCreate, fftForward, fftInverse, conj, zero, mul, mulConst, mirror
// (kernel[m - k] = kernel[k] for k = 1 .. n - 1) and reciprocal (1/m).

#include <utility>

#include "dsp/dft/dft_chirp.h"
#include "dsp/dft/dft_setup.h"
#include "dsp/fft/fft.h"
#include "dsp/memory.h"

namespace {
namespace dftchirp {

template <class K>
DspStatus init(DspDftSpec* spec, int n, const DspComplex32* table, int tableLen)
{
    int m = 1, order = 0;
    while (m < 2 * n - 1) m *= 2, ++order;
    spec->chirpLength = m;
    if (!(spec->chirp = reinterpret_cast<DspComplex32*>(dspAllocBytes_Generic(8 * n)))) return dspErrNoMemory;
    if (!(spec->chirpKernel = reinterpret_cast<DspComplex32*>(dspAllocBytes_Generic(8 * m)))) return dspErrNoMemory;
    DspComplex32* made = tableLen == n ? dspDftMakeTwiddles_Generic(2 * n) : nullptr;
    if (tableLen == n && !made) return dspErrNoMemory;
    const DspComplex32* T = made ? made : table;
    // c[k] = T[k^2 mod 2n]: the index grows by 2k + 1, both terms below 2n.
    for (int k = 0, index = 0; k < n; ++k) {
        spec->chirp[k] = T[index];
        if ((index += 2 * k + 1) >= 2 * n) index -= 2 * n;
    }
    dspFree_Generic(made);

    DspComplex32* kernel = spec->chirpKernel;
    K::conj(spec->chirp, kernel, n);
    if (n < m) {
        K::zero(reinterpret_cast<float*>(kernel + n), m - n);
        K::mirror(kernel, n, m);
    }
    DspStatus status = K::fftCreate(&spec->chirpFftSpec, order, 8, 0);
    if (status != dspOk) return status;
    if ((status = K::fftInverse(kernel, kernel, spec->chirpFftSpec, nullptr)) != dspOk) return status;
    K::mulConst(K::reciprocal(m), reinterpret_cast<float*>(kernel), 2 * m);
    int fftBytes = 0;
    dspFftGetBufferSize_Generic(spec->chirpFftSpec, &fftBytes);
    spec->workBytes = fftBytes + 8 * m + 32;
    return dspOk;
}

template <class K>
DspStatus transform(const DspDftSpec* spec, const DspComplex32* src, DspComplex32* dst, int n, int direction, uint8_t* buffer)
{
    const int m = spec->chirpLength;
    auto* u = reinterpret_cast<float*>(buffer);
    auto* sequence = reinterpret_cast<DspComplex32*>(buffer);
    uint8_t* work = buffer + 8 * static_cast<int64_t>(m);
    const auto* chirp = reinterpret_cast<const float*>(spec->chirp);
    K::mul(chirp, reinterpret_cast<const float*>(src), u, n);
    if (n < m) K::zero(u + 2 * n, m - n);
    DspStatus status = K::fftInverse(sequence, sequence, spec->chirpFftSpec, work);
    if (status != dspOk) return status;
    K::mul(reinterpret_cast<const float*>(spec->chirpKernel), u, u, m);
    if ((status = K::fftForward(sequence, sequence, spec->chirpFftSpec, work)) != dspOk) return status;
    // Now the exponent -1 transform; the exponent +1 one is its reversal at 1 .. n - 1.
    K::mul(chirp, u, reinterpret_cast<float*>(dst), n);
    if (direction < 0 && n - 1 > 1)
        for (int i = 1; i < n - i; ++i) std::swap(dst[i], dst[n - i]);
    return dspOk;
}

}  // namespace dftchirp
}  // namespace
