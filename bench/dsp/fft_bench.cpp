#include "bench/dsp/fft_bench.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <map>
#include <random>
#include <string>

#include "bench/dsp/timing_rounds.h"
#include "dsp/dsp.h"

namespace {

constexpr int kFirstOrder = 6, kLastOrder = 20;
const char* const kLevelNames[dspLevelCount] = {"Generic", "Sse2", "Sse3", "Ssse3", "Sse41", "Avx"};

// Input and output vectors of the largest length, filled once.
struct Vectors {
    fftwf_complex* in = fftwf_alloc_complex(size_t{1} << kLastOrder);
    fftwf_complex* out = fftwf_alloc_complex(size_t{1} << kLastOrder);
    Vectors()
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (size_t k = 0; k < (size_t{1} << kLastOrder); ++k) in[k][0] = dist(rng), in[k][1] = dist(rng);
    }
    ~Vectors()
    {
        fftwf_free(in);
        fftwf_free(out);
    }
    DspComplex32* src() { return reinterpret_cast<DspComplex32*>(in); }
    DspComplex32* dst() { return reinterpret_cast<DspComplex32*>(out); }
};

Vectors& vectors()
{
    static Vectors v;
    return v;
}

// FFTW's plan for one order and exponent: FFTW_BACKWARD is the exponent +1 transform, our forward one.
// Planning with FFTW_MEASURE overwrites the arrays, so it plans on scratch arrays and runs on ours.
fftwf_plan fftwPlan(int order, bool forward)
{
    static std::map<std::pair<int, bool>, fftwf_plan> plans;
    auto found = plans.find({order, forward});
    if (found != plans.end()) return found->second;
    const int n = 1 << order;
    fftwf_complex* a = fftwf_alloc_complex(static_cast<size_t>(n));
    fftwf_complex* b = fftwf_alloc_complex(static_cast<size_t>(n));
    fftwf_plan plan = fftwf_plan_dft_1d(n, a, b, forward ? FFTW_BACKWARD : FFTW_FORWARD, FFTW_MEASURE);
    fftwf_free(a);
    fftwf_free(b);
    return plans[{order, forward}] = plan;
}

void runFftw(int order, bool forward)
{
    fftwf_execute_dft(fftwPlan(order, forward), vectors().in, vectors().out);
}

void benchLevel(benchmark::State& state, int level, bool forward)
{
    const int order = static_cast<int>(state.range(0));
    dspForceLevelForTesting(static_cast<DspProcessorLevel>(level));
    DspFftSpec* spec = nullptr;
    if (dspFftCreate(&spec, order, 8, 0) != dspOk) {
        state.SkipWithError("dspFftCreate failed");
        return;
    }
    int bytes = 0;
    dspFftGetBufferSize(spec, &bytes);
    uint8_t* buffer = bytes ? dspAllocBytes(bytes) : nullptr;
    Vectors& v = vectors();
    auto ours = [&] {
        if (forward)
            dspFftForward(v.src(), v.dst(), spec, buffer);
        else
            dspFftInverse(v.src(), v.dst(), spec, buffer);
    };
    for (auto _ : state) {
        ours();
        benchmark::ClobberMemory();
    }
    runFftw(order, forward);
    state.counters["xFFTW"] = timingRatio(ours, [&] { runFftw(order, forward); });
    state.SetItemsProcessed(state.iterations() << order);
    dspFree(buffer);
    dspFftFree(spec);
}

void benchFftw(benchmark::State& state, bool forward)
{
    const int order = static_cast<int>(state.range(0));
    runFftw(order, forward);
    for (auto _ : state) {
        runFftw(order, forward);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() << order);
}

}  // namespace

void registerFftBenchmarks(int highestLevel)
{
    for (bool forward : {true, false}) {
        const std::string direction = forward ? "dspFftForward/" : "dspFftInverse/";
        benchmark::RegisterBenchmark((direction + "FFTW").c_str(), [forward](benchmark::State& s) { benchFftw(s, forward); })
            ->DenseRange(kFirstOrder, kLastOrder);
        for (int level = 0; level <= highestLevel; ++level)
            benchmark::RegisterBenchmark((direction + kLevelNames[level]).c_str(),
                                         [level, forward](benchmark::State& s) { benchLevel(s, level, forward); })
                ->DenseRange(kFirstOrder, kLastOrder);
    }
}
