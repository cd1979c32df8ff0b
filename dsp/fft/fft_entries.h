#pragma once
// The FFT's set-up and transform entries, written once over the routines of one level. Included only by
// dsp/fft/fft_generic.cpp and dsp/fft/fft_sse.inc: internal linkage, so every level keeps its own copy.
//
// K names the level's routines: level, zero, buildBitRevTable, buildTwiddles, tableWorkSize,
// buildTables, getSizes, init, medium<Fwd>, passes<Fwd>, bitReverse, bitReverseInPlace, recursive<Fwd>,
// mulConst.

#include <cmath>

#include "dsp/dft/codelets/codelet_table.h"
#include "dsp/fft/fft_plan.h"
#include "dsp/fft/fft_spec.h"
#include "dsp/fft/fft_tables.h"
#include "dsp/memory.h"

namespace {
namespace fftentry {

inline bool validFlag(int flag) { return flag == 8 || flag == 4 || flag == 1 || flag == 2; }

template <class K>
DspStatus getSizes(int order, int flag, int* specBytes, int* initBytes, int* workBytes)
{
    if (order < 0 || order > 30) return dspErrFftOrder;
    if (!specBytes || !initBytes || !workBytes) return dspErrNullPointer;
    if (!validFlag(flag)) return dspErrScaleFlag;
    if (order > dspFftMaxOrder) return dspErrFftOrder;
    if (order <= 5) {
        *specBytes = dspFftSmallSpecBytes;
        *initBytes = *workBytes = 0;
        return dspOk;
    }
    const int n = 1 << order;
    int spec, init, work;
    if (order <= dspFftMediumLimit[K::level]) {
        spec = (8 * n + 39) & ~31;
        init = 0;
        work = K::level == dspLevelGeneric ? 0 : 8 * n;
    } else {
        K::tableWorkSize(order, &spec, &init, &work);
    }
    const int reserved = dspFftQuarterTableBytes(order);
    *specBytes = spec + reserved + dspFftHeaderSlackBytes;
    *initBytes = order <= 10 ? 0 : init + reserved + 32;
    *workBytes = work > 0 ? work + 32 : 0;
    return dspOk;
}

template <class K>
DspStatus init(DspFftSpec** spec_out, int order, int flag, int hint, uint8_t* specBlock, uint8_t* initBlock)
{
    if (!spec_out) return dspErrNullPointer;
    if (order < 0 || order > dspFftMaxOrder) return dspErrFftOrder;
    if (!specBlock) return dspErrNullPointer;
    auto* spec = reinterpret_cast<DspFftSpec*>(dspAlignUp32(specBlock));
    K::zero(spec, dspFftHeaderBytes);
    spec->order = order;
    spec->hint = hint;
    spec->allocatedByCreate = 0;
    const int n = 1 << order;
    switch (flag) {
    case 8: break;
    case 4:
        spec->scaleInverse = spec->scaleForward = 1;
        spec->scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(n)));
        break;
    case 1:
        spec->scaleInverse = 1;
        spec->scale = 1.0f / static_cast<float>(n);
        break;
    case 2:
        spec->scaleForward = 1;
        spec->scale = 1.0f / static_cast<float>(n);
        break;
    default: return dspErrScaleFlag;
    }
    spec->tag = dspFftSpecTag;
    if (order <= 5) {
        *spec_out = spec;
        return dspOk;
    }
    const float* sine = dspFftQuarterSineTable;
    int sineOrder = 10;
    uint8_t* scratch = nullptr;
    if (order > 10) {
        if (!initBlock) return dspErrNullPointer;
        auto* table = reinterpret_cast<float*>(dspAlignUp32(initBlock));
        scratch = dspFftBuildSineTable_Generic(order, table);
        sine = table;
        sineOrder = order;
    }
    spec->bitReversal = reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(spec) + dspFftHeaderBytes);
    if (order <= dspFftMediumLimit[K::level]) {
        spec->twiddles = reinterpret_cast<float*>(K::buildBitRevTable(order, spec->bitReversal));
        K::buildTwiddles(order, sine, sineOrder, spec->twiddles);
        spec->workBytes = K::level == dspLevelGeneric ? 0 : 8 * n;
    } else {
        uint8_t* tables = dspAlignUp32(reinterpret_cast<uint8_t*>(spec->bitReversal) + dspFftQuarterTableBytes(order));
        K::buildTables(spec, order, sine, sineOrder, tables, scratch);
    }
    *spec_out = spec;
    return dspOk;
}

template <class K>
DspStatus create(DspFftSpec** spec_out, int order, int flag, int hint)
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
    DspFftSpec* spec = nullptr;
    status = K::init(&spec, order, flag, hint, block, initBlock);
    dspFree_Generic(initBlock);
    if (status != dspOk) {
        dspFree_Generic(block);
        return status;
    }
    spec->allocatedByCreate = 1;
    *spec_out = spec;
    return dspOk;
}

template <class K, bool Fwd>
DspStatus transform(const DspComplex32* src, DspComplex32* dst, const DspFftSpec* spec, uint8_t* buffer)
{
    if (!spec) return dspErrNullPointer;
    if (spec->tag != dspFftSpecTag) return dspErrWrongTag;
    if (!src || !dst) return dspErrNullPointer;
    const int order = spec->order;
    const bool scaled = Fwd ? spec->scaleForward == 1 : spec->scaleInverse == 1;
    const auto* s = reinterpret_cast<const float*>(src);
    auto* d = reinterpret_cast<float*>(dst);
    if (order <= 5) {
        const DspFftCodeletRow& row = (Fwd ? dspCodeletTable.fftForward : dspCodeletTable.fftInverse)[dspCodeletRow(K::level)];
        if (scaled)
            row.scaled[order](s, d, spec->scale);
        else
            row.plain[order](s, d);
        return dspOk;
    }
    float* work = nullptr;
    uint8_t* owned = nullptr;
    if (spec->workBytes > 0) {
        if (buffer) {
            work = reinterpret_cast<float*>(dspAlignUp32(buffer));
        } else {
            if (!(owned = dspAllocBytes_Generic(spec->workBytes))) return dspErrNoMemory;
            work = reinterpret_cast<float*>(owned);
        }
    }
    const int n = 1 << order, limit = dspFftMediumLimit[K::level];
    if (order > limit) {
        K::template recursive<Fwd>(spec, s, d, order, work);
    } else {
        if (K::level != dspLevelGeneric && order < limit) {
            K::template medium<Fwd>(s, d, n, spec->twiddles, spec->bitReversal, work);
        } else {
            if (s == d)
                K::bitReverseInPlace(d, n, spec->bitReversal);
            else
                K::bitReverse(s, d, n, spec->bitReversal);
            K::template passes<Fwd>(d, n, spec->twiddles, work);
        }
        if (scaled) K::mulConst(spec->scale, d, 2 * n);
    }
    dspFree_Generic(owned);
    return dspOk;
}

}  // namespace fftentry
}  // namespace
