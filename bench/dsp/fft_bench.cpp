/*
 * Times out-of-place complex FFTs of orders 6 to 20 in both directions, with each library level
 * forced in turn, beside FFTW on the same shared vectors. The library's forward transform is the
 * exponent +1 one, so it is matched with FFTW_BACKWARD. Each level row runs its timed loop, then
 * records xFFTW through benchsupport::fftwRatio against runFftw of the same order and direction.
 */
#include "bench/dsp/fft_bench.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <random>
#include <string>

#include "bench/dsp/fftw_beside.h"
#include "dsp/dsp.h"

namespace fftbench {
namespace {

constexpr int kFirstOrder = 6, kLastOrder = 20;

// Input and output vectors of the largest length, filled once.
struct Vectors {
    // Each holds 2^20 complex values, the largest order, so every order reads a prefix of the same
    // data.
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

// FFTW_BACKWARD is the exponent +1 transform, our forward one.
fftwf_plan fftwPlan(int order, bool forward)
{
    // Byte size of 2^order complex values, for example 8 << 10 = 8192 bytes at order 10.
    const size_t bytes = sizeof(fftwf_complex) << order;
    return benchsupport::cachedPlan(order, forward, bytes, bytes, [](int n, void* in, void* out, bool fwd) {
        return fftwf_plan_dft_1d(n, static_cast<fftwf_complex*>(in), static_cast<fftwf_complex*>(out), fwd ? FFTW_BACKWARD : FFTW_FORWARD,
                                 FFTW_MEASURE);
    });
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
    // No work buffer is allocated when the spec reports a size of 0, and the null pointer is then
    // what the transforms and dspFree receive.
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
    state.counters["xFFTW"] = benchsupport::fftwRatio(ours, [&] { runFftw(order, forward); });
    // Items are points: 2^order per transform, so 1024 per iteration at order 10.
    state.SetItemsProcessed(state.iterations() << order);
    dspFree(buffer);
    dspFftFree(spec);
}

}  // namespace
}  // namespace fftbench

void registerFftBenchmarks(int highestLevel)
{
    benchsupport::registerBesideFftw(
        "dspFftForward", "dspFftInverse", fftbench::kFirstOrder, fftbench::kLastOrder, highestLevel,
        [](benchmark::State& s, bool forward) {
            const int order = static_cast<int>(s.range(0));
            // FFTW rows time runFftw at the row's order through benchsupport::fftwRow.
            benchsupport::fftwRow(s, order, [=] { fftbench::runFftw(order, forward); });
        },
        fftbench::benchLevel);
}
