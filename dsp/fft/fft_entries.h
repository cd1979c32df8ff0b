#pragma once
// The FFT's set-up and transform entries, written once over the routines of one level. Included only by
// the FFT's build files (and the real FFT's, which runs the tiers and the work area on half its length):
// internal linkage, so every level keeps its own copy.
//
// K names the level's routines (dsp/fft/fft_kernels_sse.h, fft_kernels_generic.h), with getSizes and
// init for the complex FFT's own set-up.

#include <cmath>

#include "dsp/dft/codelets/codelet_table.h"
#include "dsp/fft/fft_plan.h"
#include "dsp/fft/fft_spec.h"
#include "dsp/fft/fft_tables.h"
#include "dsp/memory.h"

namespace {
namespace fftentry {

inline bool validFlag(int flag) { return flag == 8 || flag == 4 || flag == 1 || flag == 2; }

// The checks of a sizing call, in the order its errors are reported (orders up to 30 pass the first).
inline DspStatus checkSizing(int order, int flag, const int* specBytes, const int* initBytes, const int* workBytes)
{
    if (order < 0 || order > 30) return dspErrFftOrder;
    if (!specBytes || !initBytes || !workBytes) return dspErrNullPointer;
    if (!validFlag(flag)) return dspErrScaleFlag;
    if (order > dspFftMaxOrder) return dspErrFftOrder;
    return dspOk;
}

// The checks of a set-up call before it touches the block; the flag is checked while it fills the record.
inline DspStatus checkInit(const void* spec_out, int order, const uint8_t* specBlock)
{
    if (!spec_out) return dspErrNullPointer;
    if (order < 0 || order > dspFftMaxOrder) return dspErrFftOrder;
    if (!specBlock) return dspErrNullPointer;
    return dspOk;
}

// Bytes of the tables of an order from 6 on, with the bit-reversal area; of the set-up scratch its
// large-tier builder needs (beside the sine table); and of the work buffer (without alignment room).
template <class K>
void tableSizes(int order, int* tables, int* init, int* work)
{
    if (order <= dspFftMediumLimit[K::level]) {
        *tables = dspFftTwiddleTableBytes(order);
        *init = 0;
        *work = K::level == dspLevelGeneric ? 0 : 8 << order;
    } else {
        K::tableWorkSize(order, tables, init, work);
    }
    *tables += dspFftQuarterTableBytes(order);
}

template <class K>
DspStatus getSizes(int order, int flag, int* specBytes, int* initBytes, int* workBytes)
{
    if (const DspStatus status = checkSizing(order, flag, specBytes, initBytes, workBytes); status != dspOk) return status;
    if (order <= 5) {
        *specBytes = dspFftSmallSpecBytes;
        *initBytes = *workBytes = 0;
        return dspOk;
    }
    int tables, init, work;
    tableSizes<K>(order, &tables, &init, &work);
    *specBytes = tables + dspFftHeaderSlackBytes;
    *initBytes = order <= 10 ? 0 : init + dspFftQuarterTableBytes(order) + 32;
    *workBytes = work > 0 ? work + 32 : 0;
    return dspOk;
}

// The scale fields of a flag (1: the exponent -1 transform by 1/n; 2: the exponent +1 one; 4: both by
// 1/sqrt(n); 8: none); false for any other flag.
inline bool setScale(DspFftSpec* spec, int flag, int n)
{
    switch (flag) {
    case 8: return true;
    case 4:
        spec->scaleInverse = spec->scaleForward = 1;
        spec->scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(n)));
        return true;
    case 1:
        spec->scaleInverse = 1;
        spec->scale = 1.0f / static_cast<float>(n);
        return true;
    case 2:
        spec->scaleForward = 1;
        spec->scale = 1.0f / static_cast<float>(n);
        return true;
    default: return false;
    }
}

// The quarter-wave sine table a set-up of `order` reads: the static one up to order 10, else one of that
// order built at the set-up block's first 32-byte boundary, with the scratch of the large-tier builders
// behind it.
struct SineTable {
    const float* table = dspFftQuarterSineTable;
    int order = 10;
    uint8_t* scratch = nullptr;
};
// False when a table must be built and there is no set-up block.
inline bool sineTable(int order, uint8_t* initBlock, SineTable& out)
{
    if (order <= 10) return true;
    if (!initBlock) return false;
    auto* table = reinterpret_cast<float*>(dspAlignUp32(initBlock));
    out.scratch = dspFftBuildSineTable_Generic(order, table);
    out.table = table;
    out.order = order;
    return true;
}

// Lays out the tables of an order from 6 on behind the record: the bit-reversal table right behind it,
// the twiddle or large-tier tables from the next 32-byte boundary; sets the record's table pointers and
// workBytes, and returns the end of the tables (32-byte aligned).
template <class K>
uint8_t* buildTables(DspFftSpec* spec, int order, const SineTable& sine)
{
    spec->bitReversal = reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(spec) + dspFftHeaderBytes);
    if (order <= dspFftMediumLimit[K::level]) {
        spec->twiddles = reinterpret_cast<float*>(K::buildBitRevTable(order, spec->bitReversal));
        spec->workBytes = K::level == dspLevelGeneric ? 0 : 8 << order;
        return K::buildTwiddles(order, sine.table, sine.order, spec->twiddles);
    }
    uint8_t* tables = dspAlignUp32(reinterpret_cast<uint8_t*>(spec->bitReversal) + dspFftQuarterTableBytes(order));
    return K::buildTables(spec, order, sine.table, sine.order, tables, sine.scratch);
}

template <class K>
DspStatus init(DspFftSpec** spec_out, int order, int flag, int hint, uint8_t* specBlock, uint8_t* initBlock)
{
    if (const DspStatus status = checkInit(spec_out, order, specBlock); status != dspOk) return status;
    auto* spec = reinterpret_cast<DspFftSpec*>(dspAlignUp32(specBlock));
    K::zero(spec, dspFftHeaderBytes);
    spec->order = order;
    spec->hint = hint;
    spec->allocatedByCreate = 0;
    if (!setScale(spec, flag, 1 << order)) return dspErrScaleFlag;
    spec->tag = dspFftSpecTag;
    if (order <= 5) {
        *spec_out = spec;
        return dspOk;
    }
    SineTable sine;
    if (!sineTable(order, initBlock, sine)) return dspErrNullPointer;
    buildTables<K>(spec, order, sine);
    *spec_out = spec;
    return dspOk;
}

// Sizes, allocates and lays out a spec through K::getSizes and K::init; the set-up block is released
// whatever the result, and on success the record's `owned` field marks the block as the create's.
template <class K, class Spec>
DspStatus create(Spec** spec_out, int order, int flag, int hint, int32_t Spec::*owned)
{
    if (!spec_out) return dspErrNullPointer;
    int specBytes, initBytes, workBytes;
    DspStatus status = K::getSizes(order, flag, hint, &specBytes, &initBytes, &workBytes);
    if (status != dspOk) return status;
    uint8_t* block = dspAllocBytes_Generic(specBytes);
    if (!block) return dspErrNoMemory;
    uint8_t* initBlock = nullptr;
    if (initBytes > 0 && !(initBlock = dspAllocBytes_Generic(initBytes))) {
        dspFree_Generic(block);
        return dspErrNoMemory;
    }
    Spec* spec = nullptr;
    status = K::init(&spec, order, flag, hint, block, initBlock);
    dspFree_Generic(initBlock);
    if (status != dspOk) {
        dspFree_Generic(block);
        return status;
    }
    spec->*owned = 1;
    *spec_out = spec;
    return dspOk;
}

// Free and buffer size of a record with its tag, its workBytes and the field that says the create
// allocated its block.
template <class Spec>
DspStatus freeSpec(Spec* spec, int32_t tag, int32_t Spec::*owned)
{
    if (!spec) return dspErrNullPointer;
    if (spec->tag != tag) return dspErrWrongTag;
    spec->tag = 0;
    if (spec->*owned == 1) dspFree_Generic(spec);
    return dspOk;
}

template <class Spec>
DspStatus bufferSize(const Spec* spec, int32_t tag, int* size_out)
{
    if (!spec || !size_out) return dspErrNullPointer;
    if (spec->tag != tag) return dspErrWrongTag;
    *size_out = spec->workBytes > 0 ? spec->workBytes + 32 : 0;
    return dspOk;
}

// The work area of one call: the caller's buffer from its first 32-byte boundary, or a block allocated
// for the call and released with this object; none when the spec needs none.
class WorkArea {
public:
    WorkArea() = default;
    WorkArea(const WorkArea&) = delete;
    WorkArea& operator=(const WorkArea&) = delete;
    ~WorkArea() { dspFree_Generic(owned_); }

    // False when a block was needed and memory is short.
    bool acquire(int workBytes, uint8_t* buffer)
    {
        if (workBytes <= 0) return true;
        if (buffer) {
            area_ = reinterpret_cast<float*>(dspAlignUp32(buffer));
            return true;
        }
        owned_ = dspAllocBytes_Generic(workBytes);
        area_ = reinterpret_cast<float*>(owned_);
        return owned_ != nullptr;
    }
    float* get() const { return area_; }

private:
    float* area_ = nullptr;
    uint8_t* owned_ = nullptr;
};

// The transform of n = 2^order values above the codelet orders, by the level's tiers: the large-order
// transform (which scales its leaves), or the mid-size routine or bit reversal and passes, then the
// scaling. spec is a complex FFT spec or a real FFT record holding this order's tables.
template <class K, bool Fwd>
void runTiers(const DspFftSpec* spec, const float* s, float* d, int order, float* work)
{
    const int n = 1 << order, limit = dspFftMediumLimit[K::level];
    if (order > limit) {
        K::template recursive<Fwd>(spec, s, d, order, work);
        return;
    }
    if (K::level != dspLevelGeneric && order < limit) {
        K::template medium<Fwd>(s, d, n, spec->twiddles, spec->bitReversal, work);
    } else {
        if (s == d)
            K::bitReverseInPlace(d, n, spec->bitReversal);
        else
            K::bitReverse(s, d, n, spec->bitReversal);
        K::template passes<Fwd>(d, n, spec->twiddles, work);
    }
    if (Fwd ? spec->scaleForward == 1 : spec->scaleInverse == 1) K::mulConst(spec->scale, d, 2 * n);
}

template <class K, bool Fwd>
DspStatus transform(const DspComplex32* src, DspComplex32* dst, const DspFftSpec* spec, uint8_t* buffer)
{
    if (!spec) return dspErrNullPointer;
    if (spec->tag != dspFftSpecTag) return dspErrWrongTag;
    if (!src || !dst) return dspErrNullPointer;
    const int order = spec->order;
    const auto* s = reinterpret_cast<const float*>(src);
    auto* d = reinterpret_cast<float*>(dst);
    if (order <= 5) {
        const DspFftCodeletRow& row = (Fwd ? dspCodeletTable.fftForward : dspCodeletTable.fftInverse)[dspCodeletRow(K::level)];
        if (Fwd ? spec->scaleForward == 1 : spec->scaleInverse == 1)
            row.scaled[order](s, d, spec->scale);
        else
            row.plain[order](s, d);
        return dspOk;
    }
    WorkArea work;
    if (!work.acquire(spec->workBytes, buffer)) return dspErrNoMemory;
    runTiers<K, Fwd>(spec, s, d, order, work.get());
    return dspOk;
}

}  // namespace fftentry
}  // namespace
