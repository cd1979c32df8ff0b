// The FIR filter operations, written once over the routines of a level (dsp/fir/fir_level.h): argument
// checks, the split of a call between the delay buffer and the caller's input, the outputs the kernels
// are not given, and the delay-line updates that let the next call continue the stream.

#include <algorithm>
#include <climits>

#include "dsp/fir/fir.h"
#include "dsp/fir/fir_kernels.h"
#include "dsp/fir/fir_level.h"

namespace {

// ---- Single rate -------------------------------------------------------------------------------------

// Direct form. The first outputs are computed in the delay buffer, the history followed by up to
// stagedInputs new samples; the rest straight from src. Output i of a window reads window[i + 1 ..
// i + L]: its first element, the oldest history sample, is never read.
void directPath(const DspFirLevel& lv, DspFirState* st, const float* src, float* dst, int count)
{
    const int L = st->tapsLength, staged = st->stagedInputs, c = staged - 1;
    const float* taps = st->fourWideTaps;
    int select = 0;
    if (lv.family == DspFirTapFamily::reversedOnly || (lv.family == DspFirTapFamily::shiftedCopies && L >= 32)) {
        taps = st->reversedTaps;
        select = lv.family == DspFirTapFamily::shiftedCopies ? 1 : 0;
    }
    float* window = st->delayLine + st->delayIndex;
    st->delayIndex = 0;
    if (count > staged) {
        lv.copy(src, window + L, staged);
        lv.direct(taps, window + 1, dst, c, L, select);
        lv.copy(src + count - L, st->delayLine, L);
        lv.direct(taps, src + c - L + 1, dst + c, count - c, L, select);
    } else {
        lv.copy(src, window + L, count);
        lv.direct(taps, window + 1, dst, count, L, select);
        lv.move(window + count, st->delayLine, L);
    }
}

// Overlap-save: a block of N samples holds the L - 1 before its outputs and n = N - L + 1 new ones; its
// circular convolution with the zero-padded taps has no wrap-around from position L - 1 on.
DspStatus fftBlockPath(const DspFirLevel& lv, DspFirState* st, const float* src, float* dst, int count)
{
    const int L = st->tapsLength, N = st->fftLength, n = N - L + 1;
    float* B = st->fftBlock;
    auto transform = [&](const float* from) {
        DspStatus status = lv.fftFwd(from, B, st->fftSpec, st->fftWork);
        if (status != dspOk) return status;
        lv.fftMul(st->tapsSpectrum, B, N);
        return lv.fftInv(B, B, st->fftSpec, st->fftWork);
    };
    if (L > 1) lv.copy(st->delayLine + st->delayIndex + 1, B, L - 1);
    st->delayIndex = 0;
    if (count <= n) {
        lv.copy(src, B + L - 1, count);
        lv.copy(B + count - 1, st->delayLine, L);
        if (L - 1 + count < N) lv.zero(B + L - 1 + count, N - (L - 1 + count));
        const DspStatus status = transform(B);
        if (status != dspOk) return status;
        lv.copy(B + L - 1, dst, count);
        return dspOk;
    }
    lv.copy(src, B + L - 1, n);
    DspStatus status = transform(B);
    if (status != dspOk) return status;
    lv.copy(B + L - 1, dst, n);
    lv.copy(src + count - L, st->delayLine, L);
    for (int off = 0; off < count - n; off += n) {
        const int r = count - n - off;
        const float* w = src + n - (L - 1) + off;
        if (r >= N) {
            status = transform(w);
        } else {
            const int m = std::min(r + L - 1, N);
            lv.copy(w, B, m);
            if (m < N) lv.zero(B + m, N - m);
            status = transform(B);
        }
        if (status != dspOk) return status;
        lv.copy(B + L - 1, dst + n + off, std::min(r, n));
    }
    return dspOk;
}

DspStatus singleRate(const DspFirLevel& lv, DspFirState* st, const float* src, float* dst, int count)
{
    if (count >= dspFirFftBlockMinCount && st->fftLength > 0) return lv.fftBlock(st, src, dst, count);
    directPath(lv, st, src, dst, count);
    return dspOk;
}

// ---- Multirate ---------------------------------------------------------------------------------------
//
// Buffer positions: 0 .. P-1 the history, P + r the call's input x[r]. A run of the kernel reads either
// the delay buffer (its element 0 at position 0) or the caller's input (its element 0 at position P):
// indexes are kept as positions and shifted by that origin where an array is read.

struct Multirate {
    const DspFirLevel& lv;
    DspFirState* st;
    int P, U, D, C, mode;
    const int32_t* T;
    const float* V;

    Multirate(const DspFirLevel& level, DspFirState* state)
        : lv(level), st(state), P(state->delayLength), U(state->up), D(state->down), C(4 * state->up), mode(state->mode),
          T(state->phaseTable), V(state->fourWideTaps)
    {
    }

    // The mode's kernel for n outputs, whole cycles, from running index idx; returns the index after.
    int32_t kernel(const float* x, int origin, float* y, int n, int32_t idx) const
    {
        switch (mode) {
        case 1:
            return lv.wide(V, x, y, n, T, T + U, idx - origin, st->tapsPerGroup) + origin;
        case 2:
            return lv.stride(V, x, y, n, idx + T[0] - origin, P, T[1] - T[0]) - T[0] + origin;
        default:
            return lv.list(V, x, y, n, T, T + C, idx - origin, P) + origin;
        }
    }

    // Tap i of row r of a mode-2/3 state.
    float rowTap(int r, int i) const
    {
        if (!lv.interleavedRows) return V[static_cast<int64_t>(r) * P + i];
        return V[4 * (static_cast<int64_t>(r / 4) * P + i) + r % 4];
    }

    // The last n outputs of a call, from the start of a cycle at running index idx; each sum is taken in
    // double from 0, in tap order, and rounded once. end: the position after the call's last input;
    // window samples from there on meet only zero taps and are not read.
    void tail(const float* x, int origin, float* y, int n, int32_t idx, int64_t end) const
    {
        switch (mode) {
        case 1: {
            const int E = st->tapsPerGroup;
            int64_t at = idx + T[0];
            int k = 0;
            for (int t = 0; t < n; ++t) {
                const int lane = t & 3;
                const float* group = V + 4 * static_cast<int64_t>(E) * k;
                double sum = 0.0;
                for (int64_t i = 0; i < E && at + i < end; ++i)
                    sum += static_cast<double>(x[at + i - origin]) * static_cast<double>(group[4 * i + lane]);
                y[t] = static_cast<float>(sum);
                if (lane == 3) {
                    if (k == U - 1) {
                        at += T[U];
                        k = 0;
                    } else {
                        ++k;
                    }
                    at += T[k];
                }
            }
            break;
        }
        case 2: {
            const int64_t stride = T[1] - T[0];
            for (int t = 0; t < n; ++t) {
                const int64_t at = T[0] + idx + t * stride;
                double sum = 0.0;
                for (int i = 0; i < P; ++i) sum += static_cast<double>(x[at + i - origin]) * static_cast<double>(rowTap(0, i));
                y[t] = static_cast<float>(sum);
            }
            break;
        }
        default: {
            int64_t base = idx;
            int r = 0;
            for (int t = 0; t < n; ++t) {
                const int64_t at = base + T[r];
                double sum = 0.0;
                for (int64_t i = 0; i < P && at + i < end; ++i)
                    sum += static_cast<double>(x[at + i - origin]) * static_cast<double>(rowTap(r, static_cast<int>(i)));
                y[t] = static_cast<float>(sum);
                if (++r == C) {
                    r = 0;
                    base += T[C];
                }
            }
            break;
        }
        }
    }

    // count blocks: count D inputs from src, count U outputs to dst (apart from src).
    void run(const float* src, float* dst, int count) const
    {
        float* buf = st->delayLine;
        const int H = st->stagedInputs, G = st->stagedOutputs;
        const int I = count * D, O = count * U;
        const bool longRun = mode == 2 ? I >= H : I > H;
        if (longRun) {
            lv.copy(src, buf + P, H);
            const int32_t j = kernel(buf, 0, dst, G, 0);
            lv.copy(src + I - P, buf, P);
            // The last whole cycle and any part of one are left to the tail, whose sums stop at the input's end.
            const int rest = O - G;
            int rem = rest % C, body = rest - rem;
            if (body > 0) body -= C, rem += C;
            const int32_t j2 = body > 0 ? kernel(src, P, dst + G, body, j) : j;
            tail(src, P, dst + G + body, rem, j2, int64_t{P} + I);
        } else {
            lv.copy(src, buf + P, I);
            // The last cycle's window may reach one float past the input: let it meet a zero.
            buf[P + I] = 0.0f;
            const int rem = O % C;
            const int32_t j = O - rem > 0 ? kernel(buf, 0, dst, O - rem, 0) : 0;
            tail(buf, 0, dst + O - rem, rem, j, int64_t{P} + I);
            lv.move(buf + I, buf, P);
        }
    }
};

// ---- Kinds without a delay line ----------------------------------------------------------------------

// y[i] = sum_k R[k] src[i + k]: src holds count + L - 1 samples.
void singleRateNoDelay(const DspFirLevel& lv, const DspFirState* st, const float* src, float* dst, int count)
{
    const int L = st->tapsLength;
    if (lv.taps64 && L == 64) {
        lv.taps64(st, src, dst, count);
        return;
    }
    const float* R = st->reversedTaps;
    for (int i = 0; i < count; ++i) {
        double sum = 0.0;
        for (int k = 0; k < L; ++k) sum += static_cast<double>(R[k]) * static_cast<double>(src[i + k]);
        dst[i] = static_cast<float>(sum);
    }
}

// From the stored phases every call: output at upsampled position d (from downPhase, step down) sums the
// samples from the first at or after d, whose position is ph, against R[ph - d + j up].
void multirateNoDelay(const DspFirLevel& lv, const DspFirState* st, const float* src, float* dst, int count)
{
    const int L = st->tapsLength, U = st->up, D = st->down;
    if (lv.taps64Down10 && U == 1 && D == 10 && st->upPhase == 0 && st->downPhase == 0 && L == 64) {
        lv.taps64Down10(st, src, dst, 10 * count);
        return;
    }
    const int q = L / U, rem = L % U;
    const float* R = st->reversedTaps;
    const int64_t end = int64_t{count} * U * D;
    int64_t ph = st->upPhase;
    for (int64_t d = st->downPhase; d < end; d += D) {
        while (ph < d) ph += U, ++src;
        const int64_t o = ph - d;
        const int n = o < rem ? q + 1 : q;
        double sum = 0.0;
        for (int j = 0; j < n; ++j) sum += static_cast<double>(src[j]) * static_cast<double>(R[o + int64_t{j} * U]);
        *dst++ = static_cast<float>(sum);
    }
}

bool validMode(const DspFirState* st) { return st->mode >= 1 && st->mode <= 3; }

// count blocks of max(up, down) floats must stay within 32-bit indexes.
bool countFits(const DspFirState* st, int count) { return int64_t{count} * std::max(st->up, st->down) <= INT_MAX; }

DspStatus filter(const DspFirLevel& lv, const float* src, float* dst, int count, DspFirState* st)
{
    if (!st || !src || !dst) return dspErrNullPointer;
    if (count <= 0) return dspErrLength;
    switch (st->tag) {
    case dspFirTagSingleRate:
        return singleRate(lv, st, src, dst, count);
    case dspFirTagMultirate:
        if (!validMode(st)) return dspErrWrongTag;
        if (!countFits(st, count)) return dspErrLength;
        Multirate(lv, st).run(src, dst, count);
        return dspOk;
    case dspFirTagSingleRateNoDelay:
        singleRateNoDelay(lv, st, src, dst, count);
        return dspOk;
    case dspFirTagMultirateNoDelay:
        if (int64_t{count} * st->up * st->down > INT_MAX) return dspErrLength;
        multirateNoDelay(lv, st, src, dst, count);
        return dspOk;
    default:
        return dspErrWrongTag;
    }
}

DspStatus filterInPlace(const DspFirLevel& lv, float* srcdst, int count, DspFirState* st)
{
    if (!st || !srcdst) return dspErrNullPointer;
    if (count <= 0) return dspErrLength;
    if (st->tag == dspFirTagSingleRate) {
        // Chunks through the scratch; a chunk goes by FFT blocks only when enough samples follow it.
        for (int remaining = count; remaining > 0;) {
            const int len = std::min(remaining, dspFirScratchLength);
            remaining -= len;
            if (remaining < dspFirFftBlockMinCount || st->fftLength <= 0) {
                directPath(lv, st, srcdst, st->scratch, len);
            } else {
                const DspStatus status = lv.fftBlock(st, srcdst, st->scratch, len);
                if (status != dspOk) return status;
            }
            lv.copy(st->scratch, srcdst, len);
            srcdst += len;
        }
        return dspOk;
    }
    if (st->tag != dspFirTagMultirate) return dspErrWrongTag;
    if (!validMode(st)) return dspErrWrongTag;
    if (!countFits(st, count)) return dspErrLength;
    const Multirate mr(lv, st);
    const int U = st->up, D = st->down;
    // More outputs than inputs, or a block's outputs beyond the scratch: filter from a copy of the input.
    if (D < U || U > dspFirScratchLength) {
        const int I = count * D;
        float* copy = lv.allocF32(I);
        if (!copy) return dspErrNoMemory;
        lv.copy(srcdst, copy, I);
        mr.run(copy, srcdst, count);
        lv.free(copy);
        return dspOk;
    }
    // Writing never overtakes reading, as up <= down.
    const int perChunk = dspFirScratchLength / U;
    const float* read = srcdst;
    float* write = srcdst;
    for (int remaining = count; remaining > 0;) {
        const int k = std::min(perChunk, remaining);
        mr.run(read, st->scratch, k);
        lv.copy(st->scratch, write, k * U);
        read += k * D;
        write += k * U;
        remaining -= k;
    }
    return dspOk;
}

}  // namespace

#define DSP_FIR_FILTER_BUILDS(S, level)                                                                                \
    DspStatus dspFirF32_##S(const float* src, float* dst, int count, DspFirState* state)                               \
    {                                                                                                                  \
        return filter(dspFirLevel(level), src, dst, count, state);                                                     \
    }                                                                                                                  \
    DspStatus dspFirF32InPlace_##S(float* srcdst, int count, DspFirState* state)                                       \
    {                                                                                                                  \
        return filterInPlace(dspFirLevel(level), srcdst, count, state);                                                \
    }                                                                                                                  \
    DspStatus dspFirFftBlockF32_##S(DspFirState* state, const float* src, float* dst, int count)                       \
    {                                                                                                                  \
        return fftBlockPath(dspFirLevel(level), state, src, dst, count);                                               \
    }

DSP_FIR_FILTER_BUILDS(Generic, dspLevelGeneric)
DSP_FIR_FILTER_BUILDS(Sse2, dspLevelSse2)
DSP_FIR_FILTER_BUILDS(Sse3, dspLevelSse3)
DSP_FIR_FILTER_BUILDS(Ssse3, dspLevelSsse3)
DSP_FIR_FILTER_BUILDS(Sse41, dspLevelSse41)
DSP_FIR_FILTER_BUILDS(Avx, dspLevelAvx)
