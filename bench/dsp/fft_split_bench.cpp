/*
 * Times the MediumSplit FFT kernels, which take real and imaginary parts in separate arrays, at
 * orders 6 to 17 in both exponent signs for levels 1 up to the highest supported. Each row builds
 * its own bit-reversal and twiddle tables with that level's builders and times the split kernel.
 * It then records xFFTW against FFTW's guru split transform, and xInterleaved against the same
 * level's interleaved kernel run with the same tables on the same values. The kernel and builder
 * tables have no entry at level 0, which is why registration starts at level 1.
 */
#include "bench/dsp/fft_split_bench.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <random>
#include <string>
#include <vector>

#include "bench/dsp/fftw_beside.h"
#include "dsp/fft/fft_radix.h"
#include "dsp/fft/fft_split.h"
#include "dsp/fft/fft_tables.h"
#include "dsp/memory.h"

namespace fftsplitbench {
namespace {

constexpr int kFirstOrder = 6, kLastOrder = 17;

using MediumSplit = void (*)(const float*, const float*, float*, float*, int, const float*, const int32_t*, float*);
using Medium = void (*)(const float*, float*, int, const float*, const int32_t*, float*);
// [exponent +1][level]: Fwd is the exponent +1 transform.
const MediumSplit kSplit[2][6] = {
    {nullptr, dspFftInvMediumSplit_Sse2, dspFftInvMediumSplit_Sse3, dspFftInvMediumSplit_Ssse3, dspFftInvMediumSplit_Sse41,
     dspFftInvMediumSplit_Avx},
    {nullptr, dspFftFwdMediumSplit_Sse2, dspFftFwdMediumSplit_Sse3, dspFftFwdMediumSplit_Ssse3, dspFftFwdMediumSplit_Sse41,
     dspFftFwdMediumSplit_Avx}};
const Medium kInterleaved[2][6] = {
    {nullptr, dspFftInvMedium_Sse2, dspFftInvMedium_Sse3, dspFftInvMedium_Ssse3, dspFftInvMedium_Sse41, dspFftInvMedium_Avx},
    {nullptr, dspFftFwdMedium_Sse2, dspFftFwdMedium_Sse3, dspFftFwdMedium_Ssse3, dspFftFwdMedium_Sse41, dspFftFwdMedium_Avx}};
using BuildBitRev = uint8_t* (*)(int, int32_t*);
using BuildTwiddles = uint8_t* (*)(int, const float*, int, float*);
const BuildBitRev kBuildBitRev[6] = {nullptr, dspFftBuildBitRevTable_Sse2, dspFftBuildBitRevTable_Sse3, dspFftBuildBitRevTable_Ssse3,
                                     dspFftBuildBitRevTable_Sse41, dspFftBuildBitRevTable_Avx};
const BuildTwiddles kBuildTwiddles[6] = {nullptr, dspFftBuildTwiddles_Sse2, dspFftBuildTwiddles_Sse3, dspFftBuildTwiddles_Ssse3,
                                         dspFftBuildTwiddles_Sse41, dspFftBuildTwiddles_Avx};

// Arrays of the largest length, 32-byte aligned, filled once: split input and output, the same input
// interleaved, and a work area.
struct Arrays {
    // 2^17 values per array, and every order uses a prefix. `work` and the interleaved arrays hold
    // two floats per value.
    static constexpr size_t kN = size_t{1} << kLastOrder;
    float* re = fftwf_alloc_real(kN);
    float* im = fftwf_alloc_real(kN);
    float* outRe = fftwf_alloc_real(kN);
    float* outIm = fftwf_alloc_real(kN);
    float* interleaved = fftwf_alloc_real(2 * kN);
    float* interleavedOut = fftwf_alloc_real(2 * kN);
    float* work = fftwf_alloc_real(2 * kN);
    Arrays()
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (size_t k = 0; k < kN; ++k) {
            // The split and interleaved inputs hold identical values, so both kernels transform
            // the same signal.
            re[k] = interleaved[2 * k] = dist(rng);
            im[k] = interleaved[2 * k + 1] = dist(rng);
        }
    }
};

Arrays& arrays()
{
    static Arrays a;
    return a;
}

// The tables of one order at one level.
struct Tables {
    std::vector<uint8_t> storage;
    int32_t* bitReversal;
    float* twiddles;
    // At order 10 this is 12288 + 4096 = 16384 bytes. The bit-reversal table starts at the first
    // 32-byte boundary within that storage.
    Tables(int level, int order) : storage((size_t{12} << order) + 4096)
    {
        bitReversal = reinterpret_cast<int32_t*>(dspAlignUp32(storage.data()));
        // The twiddles start at the address that the bit-reversal builder returns.
        twiddles = reinterpret_cast<float*>(kBuildBitRev[level](order, bitReversal));
        // Above order 10, a sine table of 2^order / 4 + 1 values is built (1025 at order 12) and
        // passed with the order. Otherwise the shared dspFftQuarterSineTable is passed with 10.
        std::vector<float> sine(order > 10 ? (size_t{1} << order) / 4 + 1 : 0);
        if (order > 10) dspFftBuildSineTable_Generic(order, sine.data());
        kBuildTwiddles[level](order, order > 10 ? sine.data() : dspFftQuarterSineTable, order > 10 ? order : 10, twiddles);
    }
};

// FFTW's split transform is the exponent -1 one; exchanging real and imaginary arrays on both sides gives
// the exponent +1 one.
fftwf_plan fftwPlan(int order, bool plus)
{
    const size_t bytes = sizeof(float) << order;
    // The planning buffer holds n reals followed by n imaginaries. The direction flag is ignored
    // because FFTW's split interface only has the exponent -1 form.
    return benchsupport::cachedPlan(order, plus, 2 * bytes, 2 * bytes, [](int n, void* in, void* out, bool) {
        float* i = static_cast<float*>(in);
        float* o = static_cast<float*>(out);
        fftw_iodim dim{n, 1, 1};
        // One dimension of n points with unit stride in and out, and no batching dimension.
        return fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, i, i + n, o, o + n, FFTW_MEASURE);
    });
}

void runFftw(int order, bool plus)
{
    Arrays& a = arrays();
    // Runs on the shared arrays rather than the planning buffers. In the plus direction, im is
    // read as the real part and outIm is written as the real part.
    if (plus)
        fftwf_execute_split_dft(fftwPlan(order, plus), a.im, a.re, a.outIm, a.outRe);
    else
        fftwf_execute_split_dft(fftwPlan(order, plus), a.re, a.im, a.outRe, a.outIm);
}

void benchLevel(benchmark::State& state, int level, bool plus)
{
    const int order = static_cast<int>(state.range(0));
    const int n = 1 << order;
    const Tables tables(level, order);
    Arrays& a = arrays();
    // The split kernel reads re and im and writes outRe and outIm, using `work` as scratch.
    auto ours = [&] { kSplit[plus][level](a.re, a.im, a.outRe, a.outIm, n, tables.twiddles, tables.bitReversal, a.work); };
    auto interleaved = [&] { kInterleaved[plus][level](a.interleaved, a.interleavedOut, n, tables.twiddles, tables.bitReversal, a.work); };
    for (auto _ : state) {
        ours();
        benchmark::ClobberMemory();
    }
    state.counters["xFFTW"] = benchsupport::fftwRatio(ours, [&] { runFftw(order, plus); });
    // Split time over interleaved time, so a value above 1 means the split kernel is slower at the
    // same level and direction.
    state.counters["xInterleaved"] = timingRatio(ours, interleaved);
    state.SetItemsProcessed(state.iterations() << order);
}

}  // namespace
}  // namespace fftsplitbench

void registerFftSplitBenchmarks(int highestLevel)
{
    for (bool plus : {true, false}) {
        // Names follow the kernels, with plus being the Fwd one, for example
        // dspFftFwdMediumSplit/FFTW and dspFftFwdMediumSplit/Avx, each run with arguments 6 to 17.
        const std::string name = plus ? "dspFftFwdMediumSplit/" : "dspFftInvMediumSplit/";
        benchmark::RegisterBenchmark((name + "FFTW").c_str(), [=](benchmark::State& s) {
            const int order = static_cast<int>(s.range(0));
            benchsupport::fftwRow(s, order, [=] { fftsplitbench::runFftw(order, plus); });
        })->DenseRange(fftsplitbench::kFirstOrder, fftsplitbench::kLastOrder);
        for (int level = 1; level <= highestLevel; ++level)
            benchmark::RegisterBenchmark((name + benchsupport::kLevelNames[level]).c_str(), [=](benchmark::State& s) {
                fftsplitbench::benchLevel(s, level, plus);
            })->DenseRange(fftsplitbench::kFirstOrder, fftsplitbench::kLastOrder);
    }
}
