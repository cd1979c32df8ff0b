#pragma once
// Transform benchmarks beside FFTW: rows for FFTW and for each level, and the ratio of our time to
// FFTW's measured in the same run.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "bench/dsp/timing_rounds.h"
#include "dsp/processor.h"

namespace benchsupport {

// Row names of the levels, generic first.
inline constexpr const char* kLevelNames[dspLevelCount] = {"Generic", "Sse2", "Sse3", "Ssse3", "Sse41", "Avx"};

// FFTW's plan of one order and direction, made once with FFTW_MEASURE by plan(n, in, out, forward)
// on arrays of inBytes and outBytes made for it (measuring overwrites them; the rows run on their own
// arrays), and kept for the run. One cache per kind of plan.
template <class Plan>
fftwf_plan cachedPlan(int order, bool forward, size_t inBytes, size_t outBytes, Plan&& plan)
{
    static std::map<std::pair<int, bool>, fftwf_plan> plans;
    auto found = plans.find({order, forward});
    if (found != plans.end()) return found->second;
    void* in = fftwf_malloc(inBytes);
    void* out = fftwf_malloc(outBytes);
    fftwf_plan made = plan(1 << order, in, out, forward);
    fftwf_free(in);
    fftwf_free(out);
    return plans[{order, forward}] = made;
}

// Our time over FFTW's for one transform, measured in the same run.
template <class Ours, class Theirs>
double fftwRatio(Ours&& ours, Theirs&& theirs)
{
    theirs();
    return timingRatio(ours, theirs);
}

// FFTW's row: run under the benchmark's loop, items counted in transform lengths of 2^order.
template <class Run>
void fftwRow(benchmark::State& state, int order, Run&& run)
{
    run();
    for (auto _ : state) {
        run();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() << order);
}

// For each direction (true: the forward one) the rows "<name>/FFTW" from fftw(state, forward) and
// "<name>/<level>" from ours(state, level, forward), at every order from first to last.
template <class Fftw, class Ours>
void registerBesideFftw(const std::string& forwardName, const std::string& inverseName, int first, int last, int highestLevel,
                        Fftw fftw, Ours ours)
{
    for (bool forward : {true, false}) {
        const std::string direction = (forward ? forwardName : inverseName) + "/";
        benchmark::RegisterBenchmark((direction + "FFTW").c_str(), [=](benchmark::State& s) { fftw(s, forward); })->DenseRange(first, last);
        for (int level = 0; level <= highestLevel; ++level)
            benchmark::RegisterBenchmark((direction + kLevelNames[level]).c_str(), [=](benchmark::State& s) { ours(s, level, forward); })
                ->DenseRange(first, last);
    }
}

}  // namespace benchsupport
