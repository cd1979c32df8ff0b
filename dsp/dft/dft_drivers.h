#pragma once
// The mixed-radix drivers, written once over the kernels of one level. Included only by
// dsp/dft/dft_mixed_radix_generic.cpp and dsp/dft/dft_mixed_radix_sse.inc: internal linkage, so every
// level keeps its own copy.
//
// K names the level's kernels, indexed by radix - 2 for radices 2 to 11 (a null slot runs the odd-prime
// kernels, one block per call): first[Fwd], stage[Fwd], firstPrime[Fwd], prime[Fwd]; splitFour, true
// when the level keeps a length that is a multiple of 4 in split-four order; interleave; and
// sub<Fwd>, the level's sub-transform routine.

#include "dsp/dft/dft_kernels.h"
#include "dsp/dft/dft_mixed_radix.h"
#include "dsp/fft/fft_spec.h"

namespace {
namespace dftdrive {

inline constexpr int kKernelRadices = 10;  // 2 .. 11

template <class K, bool Fwd>
struct Pass {
    const DspDftSpec* spec;
    float* scratch;

    const DspDftPlanRecord& rec(int i) const { return spec->plan[i]; }
    int last() const { return spec->lastStage; }

    // The first stage of count blocks (m = the last stage record's radix, its stride) from src into dst.
    void first(const float* src, float* dst, int count) const
    {
        const DspDftPlanRecord& top = rec(last());
        const int p = top.subLength, m = top.radix;
        const DspDftFirstKernel kernel = p <= 11 ? K::first[Fwd][p - 2] : nullptr;
        if (kernel) {
            kernel(src, top.stride, dst, m, count, spec->indexTable);
            return;
        }
        const auto* roots = reinterpret_cast<const float*>(rec(last() + 1).roots);
        for (int j = 0; j < count; ++j)
            K::firstPrime[Fwd](src + 2 * static_cast<int64_t>(spec->indexTable[j]), top.stride,
                               dst + 2 * static_cast<int64_t>(j) * m * p, p, m, roots, scratch);
    }

    // The twiddled stage of record i over count blocks from in to out (which may be the same).
    void stage(int i, const float* in, float* out, int count) const
    {
        const DspDftPlanRecord& r = rec(i);
        const auto* twiddles = reinterpret_cast<const float*>(r.twiddles);
        const DspDftStageKernel kernel = r.radix <= 11 ? K::stage[Fwd][r.radix - 2] : nullptr;
        if (kernel) {
            kernel(in, out, r.subLength, count, twiddles);
            return;
        }
        const auto* roots = reinterpret_cast<const float*>(r.roots);
        const int64_t block = 2 * static_cast<int64_t>(r.radix) * r.subLength;
        for (int j = 0; j < count; ++j)
            K::prime[Fwd](in + j * block, out + j * block, r.radix, r.subLength, roots, twiddles, scratch);
    }

    // Records last() down to `to` in one sweep: the first stage from src into work, every stage in work;
    // the stage of record `to` writes `out`.
    void sweep(const float* src, float* work, float* out, int to) const
    {
        first(src, work, rec(last()).count);
        for (int i = last(); i >= to; --i) stage(i, work, i == to ? out : work, rec(i).count);
    }
};

template <class K, bool Fwd>
void sub(const DspDftSpec* spec, const float* src, float* dst, int depth, float* scratch)
{
    const Pass<K, Fwd> pass{spec, scratch};
    const DspDftPlanRecord& r = spec->plan[depth];
    if (depth == spec->lastStage) {
        pass.first(src, dst, 1);
        pass.stage(depth, dst, dst, 1);
    } else if (r.radix * r.subLength > dspDftGroupMaxLength) {
        for (int i = 0; i < r.radix; ++i)
            K::template sub<Fwd>(spec, src + 2 * static_cast<int64_t>(i) * r.stride, dst + 2 * static_cast<int64_t>(i) * r.subLength,
                                 depth + 1, scratch);
        pass.stage(depth, dst, dst, 1);
    } else {
        pass.sweep(src, dst, dst, depth);
    }
}

template <class K, bool Fwd>
void run(const DspDftSpec* spec, const DspComplex32* source, DspComplex32* destination, uint8_t* buffer)
{
    const auto* src = reinterpret_cast<const float*>(source);
    auto* dst = reinterpret_cast<float*>(destination);
    const DspDftPlanRecord& top = spec->plan[0];
    const int n = top.radix * top.subLength;
    float* work = dst;
    auto* scratch = reinterpret_cast<float*>(buffer);
    if (src == dst) {
        work = reinterpret_cast<float*>(buffer);
        scratch = reinterpret_cast<float*>(dspAlignUp32(buffer + 8 * static_cast<int64_t>(n)));
    }
    const Pass<K, Fwd> pass{spec, scratch};
    if (spec->lastStage == 0) {
        pass.first(src, work, 1);
        pass.stage(0, work, dst, 1);
    } else if (n > dspDftGroupMaxLength) {
        for (int i = 0; i < top.radix; ++i)
            K::template sub<Fwd>(spec, src + 2 * i, work + 2 * static_cast<int64_t>(i) * top.subLength, 1, scratch);
        pass.stage(0, work, dst, 1);
    } else {
        pass.sweep(src, work, dst, 0);
    }
    if constexpr (K::splitFour)
        if (n % 4 == 0) K::interleave(dst, n);
}

}  // namespace dftdrive
}  // namespace
