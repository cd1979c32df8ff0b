/*
 * Times dspDftInverse in place at each listed length, with each library level forced in turn,
 * beside FFTW's in-place single-precision exponent -1 transform. Each timed step is a batch of
 * kBatch transforms on a shared `Data`, followed by a copy back from the saved input, so both
 * sides pay the same copy. A level row first runs its own timed loop, then records xFFTW through
 * timingRatio against an FFTW plan made for the same length.
 */
#include "bench/dsp/dft_bench.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/dsp/fftw_beside.h"
#include "bench/dsp/timing_rounds.h"
#include "dsp/dsp.h"

namespace {

// 160: the MDCT filterbanks' transform; 7, 11 and 13: codelets; 151 and 1009: primes run by chirp-z.
constexpr int kLengths[] = {160, 7, 11, 13, 151, 1009};

// Repeated in-place transforms grow the data by about sqrt(n) a call; a batch of calls starts again from
// the input, so the values stay finite and normal. The copy is in both sides' timings.
constexpr int kBatch = 8;

// Holds n interleaved complex values as 2n floats in `input`; `work` is the FFTW-allocated array
// that both sides transform in place.
struct Data {
    std::vector<float> input;
    fftwf_complex* work;
    explicit Data(int n) : input(2 * static_cast<size_t>(n)), work(fftwf_alloc_complex(static_cast<size_t>(n)))
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (float& v : input) v = dist(rng);
        restore();
    }
    ~Data() { fftwf_free(work); }
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    // Copies 4 bytes per float. For n = 160 that is 320 floats, or 1280 bytes, which is exactly
    // the n complex values of `work`.
    void restore() { std::memcpy(work, input.data(), 4 * input.size()); }
    DspComplex32* complex() { return reinterpret_cast<DspComplex32*>(work); }
};

// FFTW's in-place plan of the exponent -1 transform (FFTW_FORWARD), planned on scratch arrays because
// FFTW_MEASURE overwrites them.
fftwf_plan fftwPlan(int n)
{
    fftwf_complex* scratch = fftwf_alloc_complex(static_cast<size_t>(n));
    // The plan is later run on data.work through fftwf_execute_dft. Both arrays come from
    // fftwf_alloc, so they share the alignment that this new-array execution needs.
    fftwf_plan plan = fftwf_plan_dft_1d(n, scratch, scratch, FFTW_FORWARD, FFTW_MEASURE);
    fftwf_free(scratch);
    return plan;
}

template <class Transform>
void batch(Data& data, Transform&& transform)
{
    for (int i = 0; i < kBatch; ++i) transform();
    data.restore();
}

void benchLevel(benchmark::State& state, int level, int n)
{
    dspForceLevelForTesting(static_cast<DspProcessorLevel>(level));
    DspDftSpec* spec = nullptr;
    // On failure the row is skipped before its loop, and nothing else has been allocated yet.
    if (dspDftCreate(&spec, n, 8, 0) != dspOk) {
        state.SkipWithError("dspDftCreate failed");
        return;
    }
    int bytes = 0;
    dspDftGetBufferSize(spec, &bytes);
    uint8_t* buffer = bytes ? dspAllocBytes(bytes) : nullptr;
    Data data(n);
    auto ours = [&] { batch(data, [&] { dspDftInverse(data.complex(), data.complex(), spec, buffer); }); };
    for (auto _ : state) {
        ours();
        benchmark::ClobberMemory();
    }
    const fftwf_plan plan = fftwPlan(n);
    state.counters["xFFTW"] = timingRatio(ours, [&] { batch(data, [&] { fftwf_execute_dft(plan, data.work, data.work); }); });
    // Items count single transforms, so each iteration adds kBatch.
    state.SetItemsProcessed(state.iterations() * kBatch);
    fftwf_destroy_plan(plan);
    dspFree(buffer);
    dspDftFree(spec);
}

void benchFftw(benchmark::State& state, int n)
{
    Data data(n);
    const fftwf_plan plan = fftwPlan(n);
    for (auto _ : state) {
        batch(data, [&] { fftwf_execute_dft(plan, data.work, data.work); });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    fftwf_destroy_plan(plan);
}

}  // namespace

void registerDftBenchmarks(int highestLevel)
{
    for (int n : kLengths) {
        // Rows read, for example, dspDftInverse/InPlace160/FFTW, then one row per level up to
        // highestLevel, named from benchsupport::kLevelNames.
        const std::string name = "dspDftInverse/InPlace" + std::to_string(n) + "/";
        benchmark::RegisterBenchmark((name + "FFTW").c_str(), [n](benchmark::State& s) { benchFftw(s, n); });
        for (int level = 0; level <= highestLevel; ++level)
            benchmark::RegisterBenchmark((name + benchsupport::kLevelNames[level]).c_str(),
                                         [level, n](benchmark::State& s) { benchLevel(s, level, n); });
    }
}
