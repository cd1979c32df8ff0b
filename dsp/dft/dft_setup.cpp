// Set-up of the DFT spec's tables, both forms. Scalar code: the SSE builds differ from the generic one
// in their table layouts, not in their instructions.

#include "dsp/dft/dft_setup.h"

#include <algorithm>
#include <cmath>

#include "dsp/fft/fft.h"
#include "dsp/memory.h"

// Rejects a null pointer, then a byte count of zero or less, before zeroing anything.
DspStatus dspZeroBytes_Generic(void* dst, int bytes)
{
    if (!dst) return dspErrNullPointer;
    if (bytes <= 0) return dspErrLength;
    dspBlockZero_Generic(dst, bytes);
    return dspOk;
}

// Builds the n-entry table w[k] = (cos, -sin) of 2 pi k / n, computing only part of it directly
// and filling the rest by symmetry. Returns nullptr if the allocation fails.
DspComplex32* dspDftMakeTwiddles_Generic(int n)
{
    auto* w = reinterpret_cast<DspComplex32*>(dspAllocBytes_Generic(8 * n));
    if (!w) return nullptr;
    const double a = 6.283185307179586 / n;
    auto compute = [&](int last) {
        for (int k = 0; k <= last; ++k) {
            const double angle = k * a;
            w[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(-std::sin(angle))};
        }
    };
    // Mirror about n/4: w[k] = (sin, -cos) of the angle of n/4 - k; about n/2: the real part changes sign.
    auto fromQuarter = [&](int first, int last) {
        for (int k = first; k <= last; ++k) w[k] = {-w[n / 4 - k].im, -w[n / 4 - k].re};
    };
    auto fromHalf = [&](int first, int last) {
        for (int k = first; k <= last; ++k) w[k] = {-w[n / 2 - k].re, w[n / 2 - k].im};
    };
    // Odd n has no exact half or quarter point, so half the table is computed. For n = 2 mod 4 the
    // table is mirrored about n/2 only. A multiple of 4 is computed up to n/8; for n = 16, k 0..2
    // are computed, 3..4 come from 1..0, 5..8 from 3..0, and 9..15 by conjugation.
    if (n % 2 == 1) {
        compute(n / 2);
    } else if (n % 4 == 2) {
        compute(n / 4);
        fromHalf(n / 4 + 1, n / 2);
    } else {
        compute(n / 8);
        fromQuarter(n / 8 + 1, n / 4);
        fromHalf(n / 4 + 1, n / 2);
    }
    for (int k = n / 2 + 1; k < n; ++k) w[k] = {w[n - k].re, -w[n - k].im};
    return w;
}

namespace {

// Which build a form serves: the generic build's plan, or the SSE builds'.
enum class Form { Generic, Sse };

template <Form F>
DspComplex32* stridedTwiddles(int count, const DspComplex32* table, int tableLen)
{
    const int bytes = F == Form::Generic ? 8 * count : 16 * count;
    auto* out = reinterpret_cast<DspComplex32*>(dspAllocBytes_Generic(bytes));
    if (!out) return nullptr;
    // Entry k is table[k tableLen / count]; for example, count = 3 and tableLen = 12 take entries
    // 0, 4 and 8.
    const int step = tableLen / count;
    for (int k = 0; k < count; ++k) out[k] = table[static_cast<int64_t>(k) * step];
    if constexpr (F == Form::Sse) {
        auto* offsets = reinterpret_cast<int32_t*>(out + count);
        // Float offsets of roots (p mod count), doubled because the parts are interleaved: count =
        // 3 gives 0, 2, 4, 0, 2, 4.
        for (int p = 0; p < 2 * count; ++p) offsets[p] = 2 * (p % count);
    }
    return out;
}

// Radices above this get a roots table and go to the prime kernels.
template <Form F>
constexpr int kTableRadixAbove = F == Form::Generic ? 5 : 11;

// Fills a stage's twiddle table in the form's layout (dsp/dft/dft_setup.h).
template <Form F>
void fillStageTwiddles(float* out, int h, int L, const DspComplex32* table, int64_t step)
{
    auto t = [&](int j, int k) { return table[static_cast<int64_t>(k) * j * step]; };
    auto put = [&](int64_t complexOffset, DspComplex32 v) {
        out[2 * complexOffset] = v.re;
        out[2 * complexOffset + 1] = v.im;
    };
    auto quads = [&](int firstLeg, int legs) {
        for (int q = 0; q < L / 4; ++q)
            for (int k = firstLeg; k < firstLeg + legs; ++k) {
                // Each group of four butterflies takes one 8-float row per leg, four real parts
                // and then four imaginary parts.
                float* row = out + 8 * (static_cast<int64_t>(q) * legs + (k - firstLeg));
                for (int i = 0; i < 4; ++i) {
                    row[i] = t(4 * q + i, k).re;
                    row[4 + i] = t(4 * q + i, k).im;
                }
            }
    };
    const bool tableRadix = h > kTableRadixAbove<F>;
    if (F == Form::Sse && L % 4 == 0) {
        // Table radices keep leg 0, whose twiddles are all 1, matching the p j + n layout that the
        // generic prime kernel reads.
        tableRadix ? quads(0, h) : quads(1, h - 1);
    } else if (F == Form::Sse && !tableRadix) {
        // Pairs of blocks; with an odd L the pairs start at block 1 and block 0 needs no twiddles.
        const int first = L % 2;
        // Pair j0 stores legs 1 .. h - 1 from element (h - 1) j0, with each leg's two twiddles
        // side by side. For h = 3 and L = 5, pair 1 fills elements 2 to 5 and pair 3 fills 6 to 9.
        for (int j0 = first; j0 + 1 < L; j0 += 2)
            for (int k = 1; k < h; ++k)
                for (int d = 0; d < 2; ++d) put(static_cast<int64_t>(h - 1) * j0 + 2 * (k - 1) + d, t(j0 + d, k));
    } else if (tableRadix) {
        for (int j = 0; j < L; ++j)
            for (int k = 0; k < h; ++k) put(static_cast<int64_t>(j) * h + k, t(j, k));
    } else {
        // Legs 1 .. h - 1 only, at element (h - 1) j + k - 1, which is the index the generic radix
        // kernels read.
        for (int j = 0; j < L; ++j)
            for (int k = 1; k < h; ++k) put(static_cast<int64_t>(j) * (h - 1) + k - 1, t(j, k));
    }
}

template <Form F>
DspStatus mixedRadixInit(DspDftSpec* spec, int n, const DspComplex32* table, int tableLen)
{
    DspDftPlanRecord* plan = spec->plan;
    const int last = spec->lastStage, final = last + 1;
    // Factorisation leaves either a 4 in record 0, or a 2 in record 0 and a 4 in record 1 (n = 8
    // gives 2, 4, 1). That is why the two records are checked in this order.
    if constexpr (F == Form::Sse) {
        // The first stage the drivers run is the final record's: make it a radix 4 (or 2) when n is even.
        if (plan[0].radix == 4)
            std::swap(plan[0].radix, plan[final].radix);
        else if (plan[1].radix == 4)
            std::swap(plan[1].radix, plan[final].radix);
        else if (plan[0].radix == 2)
            std::swap(plan[0].radix, plan[final].radix);
    }
    // Each stride is the product of the radices before its record. Radices 4, 3, 5 for n = 60 give
    // strides 1, 4, 12 and sub-lengths 15, 5, 1.
    int stride = 1;
    for (int r = 0; r <= last; ++r) {
        plan[r].stride = stride;
        plan[r].subLength = n / stride / plan[r].radix;
        stride *= plan[r].radix;
    }

    int largest = 0;  // the largest roots table radix, or its quad scratch
    const DspComplex32* lastRoots = nullptr;
    int lastRootsRadix = 0;
    // Reuses the previous roots table when consecutive requests share a radix; dspDftReleaseSpec
    // frees such a shared table only once, using the same comparison.
    auto roots = [&](int radix, DspComplex32** slot) {
        if (radix != lastRootsRadix) {
            lastRoots = stridedTwiddles<F>(radix, table, tableLen);
            if (!lastRoots) return false;
            lastRootsRadix = radix;
        }
        *slot = const_cast<DspComplex32*>(lastRoots);
        largest = std::max(largest, radix);
        return true;
    };
    for (int r = 0; r <= last; ++r) {
        DspDftPlanRecord& rec = plan[r];
        const int h = rec.radix, L = rec.subLength;
        if (r == 0) {
            rec.count = 1;
        } else {
            const DspDftPlanRecord& up = plan[r - 1];
            // A record takes count = parent count times parent radix while the parent's radix
            // times subLength is at most dspDftGroupMaxLength. Otherwise it restarts with count 1.
            rec.count = up.radix * up.subLength <= dspDftGroupMaxLength ? up.count * up.radix : 1;
        }
        if (h > kTableRadixAbove<F> && !roots(h, &rec.roots)) return dspErrNoMemory;
        // The first stage runs plan[last].subLength-point butterflies; when that length needs a
        // roots table, the table is kept in the final record.
        if (r == last && L > kTableRadixAbove<F> && !roots(L, &plan[final].roots)) return dspErrNoMemory;
        auto* twiddles = reinterpret_cast<DspComplex32*>(dspAllocBytes_Generic(8 * h * L));
        if (!twiddles) return dspErrNoMemory;
        rec.twiddles = twiddles;
        // The step is tableLen / n times stride. Because stride h L = n, j k stride stays below n,
        // and the index stays below tableLen when the divisions are exact.
        fillStageTwiddles<F>(reinterpret_cast<float*>(twiddles), h, L, table, static_cast<int64_t>(tableLen / n) * rec.stride);
        if (F == Form::Sse && h > kTableRadixAbove<F> && L % 4 == 0) largest = std::max(largest, 4 * h);
    }
    // Scratch for the largest table radix, n complex values for the in-place run, and 64 bytes.
    // For example, n = 60 with no table radix needs 544 bytes.
    spec->workBytes = 8 * largest + 8 * n + 64;

    // The first stage's input offsets: the digit reversal over the last group's records.
    const int entries = plan[last].count;
    auto* index = reinterpret_cast<int32_t*>(dspAllocBytes_Generic(4 * entries));
    if (!index) return dspErrNoMemory;
    // Records last - 1 down to 0 each add a digit. With radix 3 at record 1, radix 2 at record 0
    // and 6 entries, the table goes 0, then 0, 1, 2, then 0, 2, 4, 1, 3, 5.
    index[0] = 0;
    int c = 1;
    for (int r = last - 1; r >= 0; --r) {
        const int g = plan[r].radix;
        if (c < entries) {
            // In place from the top: entry q c + t comes from entry t, which is not yet overwritten.
            for (int q = g - 1; q >= 0; --q)
                for (int t = c - 1; t >= 0; --t) index[q * c + t] = g * index[t] + q;
            c *= g;
        } else {
            // Once all entries exist, each further radix only multiplies the offsets.
            for (int t = 0; t < c; ++t) index[t] *= g;
        }
    }
    spec->indexTable = index;
    return dspOk;
}

}  // namespace

#define DSP_DFT_SETUP_BUILDS(suffix, form)                                                                         \
    DspComplex32* dspDftStridedTwiddles_##suffix(int count, const DspComplex32* table, int tableLen)              \
    {                                                                                                             \
        return stridedTwiddles<form>(count, table, tableLen);                                                     \
    }                                                                                                             \
    DspStatus dspDftMixedRadixInit_##suffix(DspDftSpec* spec, int n, const DspComplex32* table, int tableLen)    \
    {                                                                                                             \
        return mixedRadixInit<form>(spec, n, table, tableLen);                                                    \
    }

DSP_DFT_SETUP_BUILDS(Generic, Form::Generic)
DSP_DFT_SETUP_BUILDS(Sse2, Form::Sse)
DSP_DFT_SETUP_BUILDS(Sse3, Form::Sse)
DSP_DFT_SETUP_BUILDS(Ssse3, Form::Sse)
DSP_DFT_SETUP_BUILDS(Sse41, Form::Sse)
DSP_DFT_SETUP_BUILDS(Avx, Form::Sse)

int dspDftFactorise(DspDftSpec* spec, int n)
{
    DspDftPlanRecord* plan = spec->plan;
    int records = 0, rest = n;
    while (rest % 4 == 0) {
        plan[records++].radix = 4;
        rest /= 4;
    }
    if (rest % 2 == 0) {
        // An odd power of two: one more record, and the first becomes the 2.
        plan[records++].radix = 4;
        plan[0].radix = 2;
        rest /= 2;
    }
    if (rest >= 9) {
        // Trial division by odd j while j squared is at most rest. A composite j never divides,
        // because its prime factors were removed earlier.
        for (int j = 3; rest >= j * j;) {
            if (rest % j == 0) {
                plan[records++].radix = j;
                rest /= j;
            } else if ((j += 2) > dspDftDirectMaxLength) {
                return 0;
            }
        }
    }
    // An n with no factor found (for example 7), or a final factor above the direct limit, is
    // refused with 0. Otherwise rest, possibly 1, becomes the last radix: 60 gives 4, 3, 5.
    if (records == 0 || rest > dspDftDirectMaxLength) return 0;
    plan[records++].radix = rest;
    return records;
}

void dspDftReleaseSpec(DspDftSpec* spec)
{
    if (spec->fftSpec) dspFftFree_Generic(spec->fftSpec);
    for (void* table : {static_cast<void*>(spec->directTwiddles), static_cast<void*>(spec->chirp),
                        static_cast<void*>(spec->chirpKernel), static_cast<void*>(spec->indexTable)})
        dspFree_Generic(table);
    if (spec->chirpFftSpec) dspFftFree_Generic(spec->chirpFftSpec);
    if (spec->mixedRadix == 1) {
        const DspComplex32* lastRoots = nullptr;
        for (int r = 0; r <= spec->lastStage + 1; ++r) {
            dspFree_Generic(spec->plan[r].twiddles);
            // Consecutive records can share one roots table, so a table is freed only when it
            // differs from the last one freed.
            if (spec->plan[r].roots && spec->plan[r].roots != lastRoots) {
                lastRoots = spec->plan[r].roots;
                dspFree_Generic(spec->plan[r].roots);
            }
        }
    }
    spec->tag = 0;
    dspFree_Generic(spec);
}
