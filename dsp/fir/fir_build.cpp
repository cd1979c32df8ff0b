// The FIR state builders and the create, written once over the routines of a level (dsp/fir/fir_level.h).

#include <climits>
#include <cstring>

#include "dsp/fir/fir.h"
#include "dsp/fir/fir_builders.h"
#include "dsp/fir/fir_level.h"
#include "dsp/memory.h"

namespace {

constexpr int64_t roundUp4(int64_t n) { return (n + 3) & ~int64_t{3}; }
constexpr int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

constexpr int64_t kRecordBytes = sizeof(DspFirState);
static_assert(kRecordBytes % 16 == 0);

// Areas are laid out back to back after the record, each a whole number of 16-byte units.
class Layout {
public:
    int64_t add(int64_t bytes)
    {
        const int64_t at = end_;
        end_ += (bytes + 15) & ~int64_t{15};
        return at;
    }
    int64_t bytes() const { return end_; }

private:
    int64_t end_ = kRecordBytes;
};

template <class T>
T* at(uint8_t* block, int64_t offset)
{
    return reinterpret_cast<T*>(block + offset);
}

// The caller's history, newest first, reversed into delay[0 .. n-1]. With the kind's own tag the values
// are floats, copied as words (bit patterns kept); with any other tag they are 16-bit integers.
void loadHistory(float* delay, const float* values, int64_t n, bool floats, bool convert16)
{
    if (floats) {
        for (int64_t j = 0; j < n; ++j) std::memcpy(delay + j, values + (n - 1 - j), sizeof(float));
        return;
    }
    const auto* words = reinterpret_cast<const uint8_t*>(values);
    auto* slots = reinterpret_cast<uint8_t*>(delay);
    for (int64_t j = 0; j < n; ++j) {
        int16_t v;
        std::memcpy(&v, words + 2 * (n - 1 - j), 2);
        if (convert16) {
            const float f = static_cast<float>(v);
            std::memcpy(slots + 4 * j, &f, 4);
        } else {
            std::memcpy(slots + 2 * j, &v, 2);
        }
    }
}

// The record at the start of a new block: cleared, then the fields every kind sets alike.
DspFirState* startRecord(uint8_t* block, uint32_t tag, int L, int64_t delayLength)
{
    std::memset(block, 0, kRecordBytes);
    auto* s = reinterpret_cast<DspFirState*>(block);
    s->tag = tag;
    s->tapsLength = L;
    s->delayLength = static_cast<int32_t>(delayLength);
    s->delayIndex = 0;
    s->fftLength = -1;
    s->ownsBlock = 1;
    return s;
}

DspStatus buildSingleRate(const DspFirLevel& lv, DspFirState** state_out, const float* taps, int L, const float* delay,
                          uint32_t tag)
{
    DspRealFftSpec* spec = nullptr;
    int workBytes = 0;
    int64_t n = 0;
    if (L > dspFirDirectTapsLimit) {
        int b = 2;
        while ((int64_t{1} << b) <= L) ++b;
        DspStatus status = lv.fftCreate(&spec, b + 1, 2, 0);
        if (status != dspOk) return status;
        status = lv.fftBufferSize(spec, &workBytes);
        if (status != dspOk) {
            lv.fftFree(spec);
            return status;
        }
        n = int64_t{1} << (b + 1);
    }
    const int64_t rowLength = lv.family == DspFirTapFamily::shiftedCopies ? roundUp4(int64_t{L} + 3) : roundUp4(L);
    const int64_t rowCount = lv.family == DspFirTapFamily::shiftedCopies ? 4 : 1;
    const int64_t delayFloats = roundUp4(3 * int64_t{L} + 4);
    const int64_t fourWideFloats = lv.family == DspFirTapFamily::reversedOnly ? 0 : 4 * roundUp4(L);
    Layout layout;
    const int64_t rowsAt = layout.add(4 * rowCount * rowLength);
    const int64_t delayAt = layout.add(4 * delayFloats);
    const int64_t spareAt = layout.add(16);
    const int64_t fourWideAt = layout.add(4 * fourWideFloats);
    const int64_t spectrumAt = layout.add(4 * n);
    const int64_t workAt = layout.add(workBytes);
    const int64_t blockAt = layout.add(4 * n);
    const int64_t scratchAt = layout.add(4 * dspFirScratchLength);
    uint8_t* block = layout.bytes() <= INT_MAX ? lv.allocBytes(static_cast<int>(layout.bytes())) : nullptr;
    if (!block) {
        if (spec) lv.fftFree(spec);
        return dspErrNoMemory;
    }
    DspFirState* s = startRecord(block, tag, L, L);
    s->reversedTaps = at<float>(block, rowsAt);
    s->delayLine = at<float>(block, delayAt);
    s->tapsArea = at<float>(block, spareAt);
    s->fourWideTaps = fourWideFloats ? at<float>(block, fourWideAt) : nullptr;
    s->scratch = at<float>(block, scratchAt);
    s->fftSpec = spec;

    // Reversed taps, each row followed by zeros.
    lv.zero(s->reversedTaps, static_cast<int>(rowCount * rowLength));
    for (int64_t k = 0; k < rowCount; ++k)
        for (int i = 0; i < L; ++i) s->reversedTaps[k * rowLength + k + i] = taps[L - 1 - i];
    if (s->fourWideTaps) {
        lv.zero(s->fourWideTaps, static_cast<int>(fourWideFloats));
        for (int i = 0; i < L; ++i)
            for (int m = 0; m < 4; ++m) s->fourWideTaps[4 * i + m] = taps[i];
    }
    lv.zero(s->tapsArea, 4);

    lv.zero(s->delayLine, static_cast<int>(delayFloats));
    if (delay) loadHistory(s->delayLine, delay, L, tag == dspFirTagSingleRate, true);
    s->stagedInputs = static_cast<int32_t>(roundUp4(L) + 1);

    if (!spec) {
        *state_out = s;
        return dspOk;
    }
    s->fftLength = static_cast<int32_t>(n);
    s->tapsSpectrum = at<float>(block, spectrumAt);
    s->fftWork = workBytes ? at<uint8_t>(block, workAt) : nullptr;
    s->fftWorkBytes = workBytes;
    s->fftBlock = at<float>(block, blockAt);
    lv.copy(taps, s->tapsSpectrum, L);
    lv.zero(s->tapsSpectrum + L, static_cast<int>(n - L));
    const DspStatus status = lv.fftFwd(s->tapsSpectrum, s->tapsSpectrum, spec, s->fftWork);
    if (status != dspOk) {
        lv.fftFree(spec);
        lv.free(block);
        return status;
    }
    *state_out = s;
    return dspOk;
}

// The window cursor of a cycle, walked group by group: group k starts at buffer index t with phase v
// (0 <= v < U); after the last group, end() is the index the next cycle's group 0 has, 4D past group 0's.
class Cursor {
public:
    Cursor(int L, int U, int a, int D, int c) : U_(U), D_(D), c_(c)
    {
        // o - L + 1 is the upsampled position of buffer index t (the P history samples first).
        o_ = a + (L - 1) % U;
        t_ = 1;
        if (o_ >= U) o_ -= U, t_ = 0;
    }
    // Moves to group k (in increasing order) and returns its start.
    int64_t group(int k)
    {
        u_ = c_ + 4 * int64_t{D_} * k;
        advanceTo(u_);
        return t_;
    }
    int64_t phase() const { return o_ - u_; }
    int64_t end()
    {
        advanceTo(c_ + 4 * int64_t{D_} * U_);
        return t_;
    }

private:
    void advanceTo(int64_t u)
    {
        if (o_ >= u) return;
        const int64_t steps = ceilDiv(u - o_, U_);
        o_ += steps * U_;
        t_ += steps;
    }
    int64_t U_, D_, c_, o_ = 0, t_ = 0, u_ = 0;
};

struct MultirateBlock {
    DspFirState* state = nullptr;
    int64_t tableEntries = 0, delayFloats = 0;
};

// Allocates the block of a multirate state and the build's temporary (mode 1: 4W floats; modes 2 and 3:
// 8W words), and sets the state's fields and its reversed taps.
MultirateBlock allocMultirate(const DspFirLevel& lv, const float* taps, int L, int U, int a, int D, int c, bool mode1,
                              const DspFirMultirateSizes& z, uint32_t tag, void** scratch)
{
    MultirateBlock mb;
    const int64_t scratchBytes = (mode1 ? 16 : 32) * z.W;
    mb.tableEntries = roundUp4(mode1 ? int64_t{U} + 1 : 4 * int64_t{U} + 1);
    mb.delayFloats = roundUp4(z.P + z.H + 1);
    Layout layout;
    const int64_t reversedAt = layout.add(4 * roundUp4(L));
    const int64_t tapsAt = layout.add(16 * z.W);
    const int64_t tableAt = layout.add(4 * mb.tableEntries);
    const int64_t delayAt = layout.add(4 * mb.delayFloats);
    const int64_t scratchAt = layout.add(4 * dspFirScratchLength);
    // Every index the tables and the filter form stays below 2^31 once the block and the build's scratch fit.
    if (layout.bytes() > INT_MAX || scratchBytes > INT_MAX) return mb;
    uint8_t* block = lv.allocBytes(static_cast<int>(layout.bytes()));
    *scratch = mode1 ? static_cast<void*>(lv.allocF32(static_cast<int>(scratchBytes / 4)))
                     : static_cast<void*>(lv.allocI32(static_cast<int>(scratchBytes / 4)));
    if (!block || !*scratch) {
        lv.free(block);
        lv.free(*scratch);
        *scratch = nullptr;
        return mb;
    }
    DspFirState* s = startRecord(block, tag, L, z.P);
    s->reversedTaps = at<float>(block, reversedAt);
    s->fourWideTaps = at<float>(block, tapsAt);
    s->phaseTable = at<int32_t>(block, tableAt);
    s->delayLine = at<float>(block, delayAt);
    s->scratch = at<float>(block, scratchAt);
    s->up = U;
    s->down = D;
    s->stagedInputs = static_cast<int32_t>(z.H);
    s->stagedOutputs = static_cast<int32_t>(z.G);
    s->upPhase = a;
    s->downPhase = c;
    lv.zero(s->reversedTaps, static_cast<int>(roundUp4(L)));
    for (int i = 0; i < L; ++i) s->reversedTaps[i] = taps[L - 1 - i];
    mb.state = s;
    return mb;
}

// The delay line zeroed, then the caller's history in front of where the input goes.
void loadMultirateHistory(const DspFirLevel& lv, const MultirateBlock& mb, const float* delay, uint32_t tag)
{
    DspFirState* s = mb.state;
    lv.zero(s->delayLine, static_cast<int>(mb.delayFloats));
    if (delay) loadHistory(s->delayLine, delay, s->delayLength, tag == dspFirTagMultirate, false);
}

// Mode 1: four lanes a vector, lane m's taps shifted by mD, group k's vectors taken every U columns
// from its phase; the step table from the groups' starts.
void layOutMode1(const DspFirLevel& lv, DspFirState* s, const float*, int L, int U, int a, int D, int c,
                 const DspFirMultirateSizes& z, void* scratch, int64_t tableEntries)
{
    const int W = static_cast<int>(z.W), E = static_cast<int>(z.E);
    s->mode = 1;
    s->tapsPerGroup = E;

    // Four rows of W columns, row m holding the reversed taps from column mD, interleaved by column.
    float* rows = s->fourWideTaps;
    auto* lanes = static_cast<float*>(scratch);
    lv.zero(rows, 4 * W);
    for (int m = 0; m < 4; ++m) lv.copy(s->reversedTaps, rows + m * W + m * D, L);
    for (int j = 0; j < W; ++j)
        for (int m = 0; m < 4; ++m) lanes[4 * j + m] = rows[m * W + j];
    Cursor cur(L, U, a, D, c);
    int32_t* table = s->phaseTable;
    float* out = s->fourWideTaps;
    for (int k = 0; k < U; ++k) {
        table[k] = static_cast<int32_t>(cur.group(k));
        for (int e = 0; e < E; ++e, out += 4) std::memcpy(out, lanes + 4 * (cur.phase() + int64_t{e} * U), 16);
    }
    table[U] = static_cast<int32_t>(cur.end() - table[0]);
    for (int k = U; k >= 1; --k) table[k] -= table[k - 1];
    for (int64_t k = U + 1; k < tableEntries; ++k) table[k] = 0;
}

// Modes 2 and 3: a list of taps for every output of a cycle, from the offset of the first sample it meets.
void layOutMode23(const DspFirLevel& lv, DspFirState* s, const float* taps, int L, int U, int a, int D, int c,
                  const DspFirMultirateSizes& z, void* scratch, int64_t tableEntries)
{
    const int W = static_cast<int>(z.W), P = static_cast<int>(z.P), C = 4 * U;
    s->mode = U == 1 ? 2 : 3;
    if (!lv.interleavedRows) s->tapsPerGroup = P;

    // X: four rows of W columns holding the index in h of the tap each column meets, -1 for none. Q: the
    // tap lists, slot 4k + m at m U P + k P.
    auto* q = static_cast<int32_t*>(scratch);
    int32_t* x = q + 4 * W;
    int32_t* table = s->phaseTable;
    lv.setI32(-1, table, C);
    lv.setI32(-1, x, 4 * W);
    lv.setI32(-1, q, 4 * W);
    for (int m = 0; m < 4; ++m)
        for (int i = 0; i < L; ++i) x[m * W + m * D + i] = L - 1 - i;
    Cursor cur(L, U, a, D, c);
    int64_t t0 = 0;
    for (int k = 0; k < U; ++k) {
        const int64_t tk = cur.group(k);
        if (k == 0) t0 = tk;
        for (int m = 0; m < 4; ++m) {
            int32_t* list = q + int64_t{m} * U * P + int64_t{k} * P;
            int n = 0;
            int64_t b = tk;
            for (int64_t j = cur.phase(); j < W; j += U, ++b) {
                const int32_t index = x[m * W + j];
                if (index < 0) continue;
                if (n == 0) table[4 * k + m] = static_cast<int32_t>(b);
                list[n++] = index;
            }
        }
    }
    if (table[0] < 0) table[0] = static_cast<int32_t>(t0);
    table[C] = static_cast<int32_t>(cur.end() - table[0]);
    for (int l = 1; l < C; ++l)
        if (table[l] < 0) table[l] = table[l - 1];
    for (int64_t l = C + 1; l < tableEntries; ++l) table[l] = 0;

    float* rows = s->fourWideTaps;
    lv.zero(rows, 4 * W);
    for (int k = 0; k < U; ++k)
        for (int m = 0; m < 4; ++m)
            for (int e = 0; e < P; ++e) {
                const int32_t index = q[int64_t{m} * U * P + int64_t{k} * P + e];
                const float tap = index < 0 ? 0.0f : taps[index];
                if (lv.interleavedRows)
                    rows[4 * (int64_t{k} * P + e) + m] = tap;
                else
                    rows[(4 * int64_t{k} + m) * P + e] = tap;
            }
}

// The block and the build's temporary (mode 1: 4W floats; modes 2 and 3: 8W words), the mode's tables,
// the history; the temporary released. Null with -9 when either allocation fails, nothing kept.
DspFirState* buildMultirate(const DspFirLevel& lv, const float* taps, int L, int U, int a, int D, int c, const float* delay,
                            DspStatus* status_out, uint32_t tag, bool mode1)
{
    const DspFirMultirateSizes z = dspFirMultirateSizes(L, U, D, mode1);
    void* scratch = nullptr;
    const MultirateBlock mb = allocMultirate(lv, taps, L, U, a, D, c, mode1, z, tag, &scratch);
    if (!mb.state) {
        *status_out = dspErrNoMemory;
        return nullptr;
    }
    (mode1 ? layOutMode1 : layOutMode23)(lv, mb.state, taps, L, U, a, D, c, z, scratch, mb.tableEntries);
    loadMultirateHistory(lv, mb, delay, tag);
    lv.free(scratch);
    *status_out = dspOk;
    return mb.state;
}

DspStatus createSingleRate(const DspFirLevel& lv, DspFirState** state_out, const float* taps, int L, const float* delay)
{
    if (!state_out || !taps) return dspErrNullPointer;
    if (L <= 0) return dspErrFirLength;
    return buildSingleRate(lv, state_out, taps, L, delay, dspFirTagSingleRate);
}

DspStatus multirateCreate(const DspFirLevel& lv, DspFirState** state_out, const float* taps, int L, int up, int upPhase,
                          int down, int downPhase, const float* delay)
{
    if (!state_out || !taps) return dspErrNullPointer;
    if (L <= 0) return dspErrFirLength;
    if (up <= 0 || down <= 0) return dspErrMultirateFactor;
    if (upPhase < 0 || upPhase >= up || downPhase < 0 || downPhase >= down) return dspErrMultiratePhase;
    if (up == 1 && down == 1) return createSingleRate(lv, state_out, taps, L, delay);
    DspStatus status = dspErrNoMemory;
    DspFirState* state = buildMultirate(lv, taps, L, up, upPhase, down, downPhase, delay, &status, dspFirTagMultirate,
                                        dspFirChoosesMode1(L, up, down));
    if (state) *state_out = state;
    return status;
}

DspStatus setI32(const DspFirLevel& lv, int32_t value, int32_t* dst, int n)
{
    if (!dst) return dspErrNullPointer;
    if (n <= 0) return dspErrLength;
    return lv.fill32(static_cast<uint32_t>(value), dst, n), dspOk;
}

}  // namespace

DspFirMultirateSizes dspFirMultirateSizes(int L, int up, int down, bool mode1)
{
    DspFirMultirateSizes z;
    const int64_t U = up, D = down;
    z.P = ceilDiv(L, U);
    z.W = ceilDiv(L + 3 * D, U) * U;
    z.E = z.W / U;
    const int64_t blocks = ceilDiv(z.P, D);  // g0 = U blocks
    const int64_t steps = (4 - blocks % 4) % 4;
    z.G = (blocks + steps) * U;
    const int64_t limit = mode1 ? z.E : z.P;
    z.H = (limit / (4 * D) + 1) * 4 * D + 1 + steps * D;
    return z;
}

// r = L / (L + 3D) against 0.5 (U = 1) or the double nearest 0.3 (U > 1), which lies just below it.
bool dspFirChoosesMode1(int L, int up, int down)
{
    const double r = static_cast<double>(L) / (static_cast<double>(L) + 3.0 * static_cast<double>(down));
    return up == 1 ? r > 0.5 : r > 0.3;
}

// The same 32-byte-aligned block of 32-bit words as a float vector of n elements.
int32_t* dspAllocI32_Generic(int n) { return reinterpret_cast<int32_t*>(dspAllocF32_Generic(n)); }

#define DSP_FIR_BUILDER_BUILDS(S, level)                                                                                 \
    DspStatus dspFirMultirateCreate_##S(DspFirState** state_out, const float* taps, int L, int up, int upPhase,         \
                                        int down, int downPhase, const float* delay)                                     \
    {                                                                                                                    \
        return multirateCreate(dspFirLevel(level), state_out, taps, L, up, upPhase, down, downPhase, delay);             \
    }                                                                                                                    \
    DspStatus dspFirCreateSingleRate_##S(DspFirState** state_out, const float* taps, int L, const float* delay)          \
    {                                                                                                                    \
        return createSingleRate(dspFirLevel(level), state_out, taps, L, delay);                                          \
    }                                                                                                                    \
    DspStatus dspFirBuildSingleRate_##S(DspFirState** state_out, const float* taps, int L, const float* delay,            \
                                        uint32_t tag)                                                                    \
    {                                                                                                                    \
        return buildSingleRate(dspFirLevel(level), state_out, taps, L, delay, tag);                                      \
    }                                                                                                                    \
    DspFirState* dspFirBuildMultirateMode1_##S(const float* taps, int L, int up, int upPhase, int down, int downPhase,    \
                                               const float* delay, DspStatus* status_out, uint32_t tag)                  \
    {                                                                                                                    \
        return buildMultirate(dspFirLevel(level), taps, L, up, upPhase, down, downPhase, delay, status_out, tag, true);  \
    }                                                                                                                    \
    DspFirState* dspFirBuildMultirateMode23_##S(const float* taps, int L, int up, int upPhase, int down, int downPhase,   \
                                                const float* delay, DspStatus* status_out, uint32_t tag)                 \
    {                                                                                                                    \
        return buildMultirate(dspFirLevel(level), taps, L, up, upPhase, down, downPhase, delay, status_out, tag, false); \
    }                                                                                                                    \
    DspStatus dspSetI32_##S(int32_t value, int32_t* dst, int n) { return setI32(dspFirLevel(level), value, dst, n); }

DSP_FIR_BUILDER_BUILDS(Generic, dspLevelGeneric)
DSP_FIR_BUILDER_BUILDS(Sse2, dspLevelSse2)
DSP_FIR_BUILDER_BUILDS(Sse3, dspLevelSse3)
DSP_FIR_BUILDER_BUILDS(Ssse3, dspLevelSsse3)
DSP_FIR_BUILDER_BUILDS(Sse41, dspLevelSse41)
DSP_FIR_BUILDER_BUILDS(Avx, dspLevelAvx)
