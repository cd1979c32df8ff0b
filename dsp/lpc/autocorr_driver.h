#pragma once
// The autocorrelation's procedure, written once over the services of one level, and the per-lag sums
// that the generic build and the SSE kernels' short form share. Included only by
// dsp/lpc/autocorr_generic.cpp and dsp/lpc/autocorr_sse.inc: internal linkage.
//
// L provides kThreshold and the level's builds: direct(src, len, dst, m), mulConj, createSpec,
// bufferSize, freeSpec, forward, inverse (ordered real FFT), copy, zero, allocF32, allocBytes, release.

#include <cstdint>
#include <cstring>

#include "dsp/fft/fft_spec.h"
#include "dsp/lpc/autocorr.h"
#include "dsp/realfft/realfft_spec.h"

namespace {
namespace autocorr {

// Element i of an array at any byte address.
template <class T>
T loadAt(const T* p, size_t i)
{
    T v;
    std::memcpy(&v, p + i, sizeof v);
    return v;
}
template <class T>
void storeAt(T* p, size_t i, T v)
{
    std::memcpy(p + i, &v, sizeof v);
}

// Each lag one running sum over increasing j in double precision (the x87 unit's working precision,
// with room for any sum of float products), rounded once.
inline void perLagSums(const float* src, int len, float* dst, int m)
{
    const size_t n = static_cast<size_t>(len);
    for (size_t lag = 0; lag < static_cast<size_t>(m); ++lag) {
        double s = 0.0;
        for (size_t j = 0; j + lag < n; ++j) s += static_cast<double>(loadAt(src, j)) * loadAt(src, j + lag);
        storeAt(dst, lag, static_cast<float>(s));
    }
}

// The smallest order k >= 2 with 2^k >= 2 len, in 64 bits: a signal of 2^30 samples or more must not
// wrap the transform length.
inline int transformOrder(int len)
{
    int k = 2;
    while ((int64_t{1} << k) < 2 * int64_t{len}) ++k;
    return k;
}

template <class L>
DspStatus run(const float* src, int len, float* dst, int lags)
{
    if (!src || !dst) return dspErrNullPointer;
    if (len <= 0 || lags <= 0) return dspErrLength;
    const int m = len < lags ? len : lags;
    if (m < L::kThreshold) {
        if (m < lags) L::zero(dst + m, lags - m);
        L::direct(src, len, dst, m);
        return dspOk;
    }
    const int order = transformOrder(len);
    if (order > dspFftMaxOrder) return dspErrFftOrder;
    const int n = 1 << order;
    DspRealFftSpec* spec = nullptr;
    DspStatus status = L::createSpec(&spec, order, 2, 0);
    if (status != dspOk) return status;
    int size = 0;
    uint8_t* work = nullptr;
    float* data = nullptr;
    status = L::bufferSize(spec, &size);
    if (status >= 0) {
        // Without a work buffer the transforms make their own.
        work = L::allocBytes(size);
        data = L::allocF32(n);
        if (!data) status = dspErrNoMemory;
    }
    if (status >= 0) {
        L::copy(src, data, len);
        L::zero(data + len, n - len);
        status = L::forward(data, data, spec, work);
    }
    if (status >= 0) {
        L::mulConj(data, data, n);
        status = L::inverse(data, data, spec, work);
    }
    if (status >= 0) {
        L::copy(data, dst, m);
        if (m < lags) L::zero(dst + m, lags - m);
    }
    L::freeSpec(spec);
    L::release(data);
    L::release(work);
    return status;
}

}  // namespace autocorr
}  // namespace

// The autocorrelation build of a level's services L; BUILD(name) gives the build's name.
#define DSP_AUTOCORRELATION_BUILD(L, BUILD)                                                \
    DspStatus BUILD(dspAutocorrelation)(const float* src, int len, float* dst, int lags) \
    {                                                                                      \
        return autocorr::run<L>(src, len, dst, lags);                                      \
    }

// The services of one level, named by BUILD; Direct and MulConj are the level's kernels.
#define DSP_AUTOCORRELATION_LEVEL(Name, BUILD, threshold, Direct, MulConj)                                             \
    struct Name {                                                                                                      \
        static constexpr int kThreshold = threshold;                                                                   \
        static void direct(const float* src, int len, float* dst, int m) { Direct(src, len, dst, m); }                \
        static void mulConj(const float* a, float* b, int n) { MulConj(a, b, n); }                                     \
        static DspStatus createSpec(DspRealFftSpec** spec, int order, int flag, int hint)                              \
        {                                                                                                              \
            return BUILD(dspRealFftCreate)(spec, order, flag, hint);                                                   \
        }                                                                                                              \
        static DspStatus bufferSize(const DspRealFftSpec* spec, int* size)                                             \
        {                                                                                                              \
            return BUILD(dspRealFftGetBufferSize)(spec, size);                                                         \
        }                                                                                                              \
        static void freeSpec(DspRealFftSpec* spec) { BUILD(dspRealFftFree)(spec); }                                   \
        static DspStatus forward(const float* s, float* d, const DspRealFftSpec* spec, uint8_t* work)                  \
        {                                                                                                              \
            return BUILD(dspRealFftFwdOrdered)(s, d, spec, work);                                                      \
        }                                                                                                              \
        static DspStatus inverse(const float* s, float* d, const DspRealFftSpec* spec, uint8_t* work)                  \
        {                                                                                                              \
            return BUILD(dspRealFftInvOrdered)(s, d, spec, work);                                                      \
        }                                                                                                              \
        static void copy(const float* s, float* d, int len) { BUILD(dspCopyF32)(s, d, len); }                         \
        static void zero(float* d, int len) { BUILD(dspZeroF32)(d, len); }                                            \
        static float* allocF32(int len) { return BUILD(dspAllocF32)(len); }                                           \
        static uint8_t* allocBytes(int len) { return BUILD(dspAllocBytes)(len); }                                     \
        static void release(void* block) { BUILD(dspFree)(block); }                                                   \
    };
