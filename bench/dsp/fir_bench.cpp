/*
 * Benchmarks resampling of one 960-sample block in each direction. Ours runs through a 24-tap
 * multirate FIR state built from the shared Signals at each level; speexdsp runs at the quality
 * that Speex picks. Both sides read the same random input from signals() and write into the same
 * output array. Each FIR or speexdsp state lasts for one row, so filter history carries over
 * between iterations. Each row of ours times its own loop first, then builds a fresh Speex and
 * takes the alternating-rounds ratio of the two.
 */
#include "bench/dsp/fir_bench.h"

#include <benchmark/benchmark.h>
#include <speex/speex_resampler.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench/dsp/fftw_beside.h"
#include "dsp/dsp.h"

namespace {

constexpr int kTaps = 24;
constexpr int kInput = 960;

struct Direction {
    const char* name;
    int inRate, outRate, up, down;
};
// up and down go to our create call and set ourSpan and the call's count; inRate and outRate go
// only to speexdsp.
const Direction kDirections[] = {{"dspFirF32/48to16", 48000, 16000, 1, 3}, {"dspFirF32/16to48", 16000, 48000, 3, 1}};

struct Builds {
    DspStatus (*create)(DspFirState**, const float*, int, int, int, int, int, const float*);
    DspStatus (*filter)(const float*, float*, int, DspFirState*);
    DspStatus (*free)(DspFirState*);
};
#define DSP_FIR_BUILDS(level) \
    Builds { dspFirMultirateCreate_##level, dspFirF32_##level, dspFirFree_##level }
const Builds kBuilds[dspLevelCount] = {DSP_FIR_BUILDS(Generic), DSP_FIR_BUILDS(Sse2),  DSP_FIR_BUILDS(Sse3),
                                       DSP_FIR_BUILDS(Ssse3),   DSP_FIR_BUILDS(Sse41), DSP_FIR_BUILDS(Avx)};

// A windowed-sinc low-pass at 7 kHz of 48 kHz, and one call's input.
struct Signals {
    std::vector<float> taps, in, out;
    // out holds 2880 floats, room for the threefold output of 16to48.
    Signals() : taps(kTaps), in(kInput), out(3 * kInput)
    {
        for (int k = 0; k < kTaps; ++k) {
            // Because kTaps is even, t runs from -11.5 to 11.5 in steps of 1, so the sinc never
            // divides by zero.
            const double t = k - (kTaps - 1) / 2.0, fc = 7000.0 / 48000.0;
            const double sinc = std::sin(2 * std::numbers::pi * fc * t) / (std::numbers::pi * t);
            taps[static_cast<size_t>(k)] = static_cast<float>(sinc * (0.54 - 0.46 * std::cos(2 * std::numbers::pi * (k + 0.5) / kTaps)));
        }
        // A fixed seed gives every row, and every run, the same input.
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (float& v : in) v = dist(rng);
    }
};

Signals& signals()
{
    static Signals s;
    return s;
}

// Input samples one output of ours depends on: 24 taps at 48 kHz span 24 samples at 48 kHz, 8 at 16 kHz.
int ourSpan(const Direction& d) { return kTaps / d.up; }

// speexdsp's resampler at the quality whose filter (twice its input latency) spans the nearest number of
// input samples to ours.
struct Speex {
    SpeexResamplerState* state = nullptr;
    int quality = 0, span = 0;
    explicit Speex(const Direction& d)
    {
        int best = 1 << 30;
        for (int q = SPEEX_RESAMPLER_QUALITY_MIN; q <= SPEEX_RESAMPLER_QUALITY_MAX; ++q) {
            int err = 0;
            SpeexResamplerState* s = speex_resampler_init(1, d.inRate, d.outRate, q, &err);
            if (!s) continue;
            const int qspan = 2 * speex_resampler_get_input_latency(s);
            speex_resampler_destroy(s);
            // Only a strictly smaller distance replaces best, so ties keep the lower quality; if
            // no quality initialises, quality and span stay 0.
            if (std::abs(qspan - ourSpan(d)) < best) best = std::abs(qspan - ourSpan(d)), quality = q, span = qspan;
        }
        int err = 0;
        state = speex_resampler_init(1, d.inRate, d.outRate, quality, &err);
    }
    ~Speex() { speex_resampler_destroy(state); }
    Speex(const Speex&) = delete;
    Speex& operator=(const Speex&) = delete;
    void run()
    {
        Signals& s = signals();
        // in and out pass the input count and the output capacity, and the call overwrites them
        // with what it used, so they are set afresh on each run.
        spx_uint32_t in = kInput, out = static_cast<spx_uint32_t>(s.out.size());
        speex_resampler_process_float(state, 0, s.in.data(), &in, s.out.data(), &out);
    }
};

void speexRow(benchmark::State& state, const Direction& d)
{
    Speex speex(d);
    for (auto _ : state) {
        speex.run();
        benchmark::ClobberMemory();
    }
    state.counters["quality"] = speex.quality;
    state.counters["span"] = speex.span;
    state.SetItemsProcessed(state.iterations() * kInput);
}

void ourRow(benchmark::State& state, const Direction& d, int level)
{
    const Builds& b = kBuilds[level];
    Signals& s = signals();
    DspFirState* fir = nullptr;
    if (b.create(&fir, s.taps.data(), kTaps, d.up, 0, d.down, 0, nullptr) != dspOk) {
        state.SkipWithError("dspFirMultirateCreate failed");
        return;
    }
    // 320 for 48to16 and 960 for 16to48.
    const int count = kInput / d.down;
    auto ours = [&] { b.filter(s.in.data(), s.out.data(), count, fir); };
    for (auto _ : state) {
        ours();
        benchmark::ClobberMemory();
    }
    // A second speexdsp state, apart from the speexdsp row's, so that this ratio does not depend
    // on that row having run.
    Speex speex(d);
    // The same alternating rounds as the rows beside FFTW: our time over speexdsp's.
    state.counters["xSpeex"] = benchsupport::fftwRatio(ours, [&] { speex.run(); });
    state.counters["span"] = ourSpan(d);
    state.SetItemsProcessed(state.iterations() * kInput);
    b.free(fir);
}

}  // namespace

void registerFirBenchmarks(int highestLevel)
{
    for (const Direction& d : kDirections) {
        const std::string name = d.name;
        benchmark::RegisterBenchmark((name + "/speexdsp").c_str(), [&d](benchmark::State& s) { speexRow(s, d); });
        for (int level = 0; level <= highestLevel; ++level)
            benchmark::RegisterBenchmark((name + "/" + benchsupport::kLevelNames[level]).c_str(),
                                         [&d, level](benchmark::State& s) { ourRow(s, d, level); });
    }
}
