#include "dsp/lpc/lpc.h"

#include "dsp/lpc/autocorr.h"
#include "dsp/memory.h"

namespace {

// The recursion keeps the error energy, the reflection coefficients and its sums in long double, the
// x87 unit's own format: over many steps the energy may shrink past what double can hold.
using Wide = long double;

// Coefficients of the first four steps, kept at the wider precision from step to step, each still
// stored after its step; returns false when an energy is not positive.
bool unrolledFirstSteps(const float* r, float* a, Wide& e)
{
    const Wide r0 = r[0], r1 = r[1], r2 = r[2], r3 = r[3], r4 = r[4];
    Wide k = r1 / r0;
    e = r0 * (1 - k * k);
    Wide a1 = -k;
    a[0] = static_cast<float>(a1);
    if (!(e > 0)) return false;

    k = (r2 + a1 * r1) / e;
    e = e * (1 - k * k);
    Wide a2 = -k;
    a1 = a1 - k * a1;
    a[0] = static_cast<float>(a1);
    a[1] = static_cast<float>(a2);
    if (!(e > 0)) return false;

    k = ((a2 * r1 + r3) + a1 * r2) / e;
    e = e * (1 - k * k);
    Wide a3 = -k;
    const Wide b1 = a1 - k * a2, b2 = a2 - k * a1;
    a1 = b1;
    a2 = b2;
    a[0] = static_cast<float>(a1);
    a[1] = static_cast<float>(a2);
    a[2] = static_cast<float>(a3);
    if (!(e > 0)) return false;

    k = (((a2 * r2 + r4) + a3 * r1) + a1 * r3) / e;
    e = e * (1 - k * k);
    const Wide a4 = -k;
    const Wide c1 = a1 - k * a3, c2 = a2 - k * a2, c3 = a3 - k * a1;
    a[0] = static_cast<float>(c1);
    a[1] = static_cast<float>(c2);
    a[2] = static_cast<float>(c3);
    a[3] = static_cast<float>(a4);
    return e > 0;
}

// The recursion over r[0 .. p] into a[0 .. p-1] with scratch s[0 .. p]; the comparisons are written so
// that a NaN fails them.
DspStatus recursion(const float* r, float* a, int p, float* s, Wide& e)
{
    if (!(static_cast<Wide>(r[0]) > 0)) return dspErrPredictionEnergy;
    int next = 2;
    if (p >= 9 && p <= 12) {
        if (!unrolledFirstSteps(r, a, e)) return dspErrPredictionEnergy;
        next = 5;
    } else {
        const Wide k = r[1] / static_cast<Wide>(r[0]);
        e = r[0] * (1 - k * k);
        if (!(e > 0)) return dspErrPredictionEnergy;
        a[0] = static_cast<float>(-k);
    }
    for (int i = next; i <= p; ++i) {
        Wide acc = r[i];
        for (int j = 1; j < i; ++j) acc += static_cast<Wide>(a[j - 1]) * r[i - j];
        const Wide k = acc / e;
        e = e * (1 - k * k);
        s[i] = static_cast<float>(-k);
        if (!(e > 0)) return dspErrPredictionEnergy;
        for (int j = 1; j < i; ++j) s[j] = static_cast<float>(a[j - 1] - k * a[i - j - 1]);
        for (int j = 1; j <= i; ++j) a[j - 1] = s[j];
    }
    return dspOk;
}

// Orders below this keep the recursion's scratch on the stack, and the lags below one less.
constexpr int kStackOrders = 64;

template <DspStatus (*Autocorrelation)(const float*, int, float*, int), float* (*AllocF32)(int), void (*Free)(void*)>
DspStatus lpcFromSignal(const float* src, int src_len, float* lpc_out, int order)
{
    if (!lpc_out || !src) return dspErrNullPointer;
    if (src_len <= 0 || order <= 0 || order > src_len) return dspErrLength;
    alignas(16) float stackLags[kStackOrders - 1];
    float* heap = nullptr;
    if (order + 1 >= kStackOrders) {
        heap = order < dspMaxLengthF32 ? AllocF32(order + 1) : nullptr;
        if (!heap) return dspErrNoMemory;
    }
    float* lags = heap ? heap : stackLags;
    DspStatus status = Autocorrelation(src, src_len, lags, order + 1);
    if (status == dspOk) {
        float error;
        status = dspLevinsonDurbin_Generic(lags, lpc_out, order, &error);
    }
    Free(heap);
    return status;
}

}  // namespace

DspStatus dspLevinsonDurbin_Generic(const float* lags, float* lpc_out, int order, float* error_out)
{
    if (!lags || !lpc_out) return dspErrNullPointer;
    if (order <= 0) return dspErrLength;
    if (!error_out) return dspErrNullPointer;
    float stackScratch[75];
    float* heap = nullptr;
    if (order >= kStackOrders) {
        heap = order < dspMaxLengthF32 ? dspAllocF32_Generic(order + 1) : nullptr;
        if (!heap) return dspErrNoMemory;
    }
    Wide energy = 0;
    const DspStatus status = recursion(lags, lpc_out, order, heap ? heap : stackScratch, energy);
    dspFree_Generic(heap);
    if (status == dspOk) *error_out = static_cast<float>(energy);
    return status;
}

#define DSP_LPC_BUILD(level) \
    DspStatus dspLpcFromSignal_##level(const float* src, int src_len, float* lpc_out, int order) \
    { \
        return lpcFromSignal<dspAutocorrelation_##level, dspAllocF32_##level, dspFree_##level>(src, src_len, lpc_out, order); \
    }

DSP_LPC_BUILD(Generic)
DSP_LPC_BUILD(Sse2)
DSP_LPC_BUILD(Sse3)
DSP_LPC_BUILD(Ssse3)
DSP_LPC_BUILD(Sse41)
DSP_LPC_BUILD(Avx)

DSP_ENTRY(DspStatus, dspLpcFromSignal, (const float* src, int src_len, float* lpc_out, int order), (src, src_len, lpc_out, order))
