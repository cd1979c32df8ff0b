/*
 * Benchmarks our real FFT against FFTW's r2c and c2r at orders 8 to 14; registerRealFftBenchmarks
 * hands an FFTW row maker and benchLevel to registerBesideFftw. All rows share one lazily built
 * set of FFTW-allocated arrays sized for the largest order. FFTW plans come from a per-order
 * cache, so planning with FFTW_MEASURE happens outside the timing. Each of our rows builds a spec
 * and a work buffer for its order and level and times its loop. It then takes its ratio to runFftw
 * through fftwRatio, whose warm-up call makes sure the plan exists before the rounds start.
 */
#include "bench/dsp/realfft_bench.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstring>
#include <random>
#include <string>

#include "bench/dsp/fftw_beside.h"
#include "dsp/dsp.h"
#include "dsp/realfft/realfft.h"

namespace realfftbench {
namespace {

constexpr int kFirstOrder = 8, kLastOrder = 14;
// 16384 samples; every array is sized for this order, and smaller orders use its start.
constexpr size_t kMaxLength = size_t{1} << kLastOrder;

struct Builds {
    DspStatus (*create)(DspRealFftSpec**, int, int, int);
    DspStatus (*free)(DspRealFftSpec*);
    DspStatus (*bufferSize)(const DspRealFftSpec*, int*);
    DspStatus (*fwd)(const float*, float*, const DspRealFftSpec*, uint8_t*);
    DspStatus (*inv)(const float*, float*, const DspRealFftSpec*, uint8_t*);
};
#define DSP_REAL_FFT_BUILDS(level)                                                                                        \
    Builds                                                                                                                \
    {                                                                                                                     \
        dspRealFftCreate_##level, dspRealFftFree_##level, dspRealFftGetBufferSize_##level, dspRealFftFwd_##level,          \
            dspRealFftInv_##level                                                                                         \
    }
const Builds kBuilds[dspLevelCount] = {DSP_REAL_FFT_BUILDS(Generic), DSP_REAL_FFT_BUILDS(Sse2),  DSP_REAL_FFT_BUILDS(Sse3),
                                       DSP_REAL_FFT_BUILDS(Ssse3),   DSP_REAL_FFT_BUILDS(Sse41), DSP_REAL_FFT_BUILDS(Avx)};

// The signal, a spectrum (packed, and as FFTW's N/2 + 1 complex values), and room for the results.
struct Vectors {
    // These initialisers run before the constructor body fills the arrays. All come from FFTW's
    // allocator, so they have the alignment that FFTW's new-array execute calls expect for plans
    // made on other FFTW-allocated arrays.
    float* signal = fftwf_alloc_real(kMaxLength);
    float* spectrum = fftwf_alloc_real(kMaxLength);
    fftwf_complex* complexSpectrum = fftwf_alloc_complex(kMaxLength / 2 + 1);
    // kMaxLength + 2 floats, room for FFTW's N/2 + 1 complex outputs.
    float* out = fftwf_alloc_real(kMaxLength + 2);
    float* scratch = fftwf_alloc_real(kMaxLength + 2);
    Vectors()
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (size_t i = 0; i < kMaxLength; ++i) signal[i] = dist(rng), spectrum[i] = dist(rng);
        for (size_t k = 0; k <= kMaxLength / 2; ++k) complexSpectrum[k][0] = dist(rng), complexSpectrum[k][1] = dist(rng);
    }
    ~Vectors()
    {
        for (void* p : {static_cast<void*>(signal), static_cast<void*>(spectrum), static_cast<void*>(complexSpectrum),
                        static_cast<void*>(out), static_cast<void*>(scratch)})
            fftwf_free(p);
    }
};

Vectors& vectors()
{
    static Vectors v;
    return v;
}

// r2c from N reals to N/2 + 1 complex values, c2r back.
fftwf_plan fftwPlan(int order, bool forward)
{
    // At order 8, real is 1024 bytes and complex is 129 × 8 = 1032 bytes; forward plans take real
    // in and complex out, inverse plans the reverse.
    const size_t real = sizeof(float) << order, complex = sizeof(fftwf_complex) * ((size_t{1} << order) / 2 + 1);
    return benchsupport::cachedPlan(order, forward, forward ? real : complex, forward ? complex : real, [](int n, void* in, void* out, bool fwd) {
        return fwd ? fftwf_plan_dft_r2c_1d(n, static_cast<float*>(in), static_cast<fftwf_complex*>(out), FFTW_MEASURE)
                   : fftwf_plan_dft_c2r_1d(n, static_cast<fftwf_complex*>(in), static_cast<float*>(out), FFTW_MEASURE);
    });
}

// FFTW's c2r overwrites its input, so each inverse call, ours as well, starts by copying a fresh
// spectrum into the array it transforms.
void runFftw(int order, bool forward)
{
    Vectors& v = vectors();
    const size_t n = size_t{1} << order;
    if (forward) {
        fftwf_execute_dft_r2c(fftwPlan(order, true), v.signal, reinterpret_cast<fftwf_complex*>(v.out));
    } else {
        // n + 2 floats are the N/2 + 1 complex values of c2r's input.
        std::memcpy(v.scratch, v.complexSpectrum, (n + 2) * sizeof(float));
        fftwf_execute_dft_c2r(fftwPlan(order, false), reinterpret_cast<fftwf_complex*>(v.scratch), v.out);
    }
}

void benchLevel(benchmark::State& state, int level, bool forward)
{
    const int order = static_cast<int>(state.range(0));
    const size_t n = size_t{1} << order;
    const Builds& b = kBuilds[level];
    DspRealFftSpec* spec = nullptr;
    if (b.create(&spec, order, 2, 0) != dspOk) {
        state.SkipWithError("dspRealFftCreate failed");
        return;
    }
    int bytes = 0;
    b.bufferSize(spec, &bytes);
    // A size of 0 means no work buffer, and nullptr is passed instead.
    uint8_t* buffer = bytes ? dspAllocBytes(bytes) : nullptr;
    Vectors& v = vectors();
    auto ours = [&] {
        if (forward) {
            b.fwd(v.signal, v.out, spec, buffer);
        } else {
            // Our packed spectrum is n floats, copied from spectrum rather than complexSpectrum.
            std::memcpy(v.scratch, v.spectrum, n * sizeof(float));
            b.inv(v.scratch, v.out, spec, buffer);
        }
    };
    for (auto _ : state) {
        ours();
        benchmark::ClobberMemory();
    }
    // Taken after the timed loop, so its rounds do not count toward the row's own time.
    state.counters["xFFTW"] = benchsupport::fftwRatio(ours, [&] { runFftw(order, forward); });
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
    dspFree(buffer);
    b.free(spec);
}

}  // namespace
}  // namespace realfftbench

void registerRealFftBenchmarks(int highestLevel)
{
    benchsupport::registerBesideFftw(
        "dspRealFftFwd", "dspRealFftInv", realfftbench::kFirstOrder, realfftbench::kLastOrder, highestLevel,
        [](benchmark::State& s, bool forward) {
            const int order = static_cast<int>(s.range(0));
            // runFftw fetches the cached plan, so fftwRow's warm-up call does the planning before
            // its loop starts.
            benchsupport::fftwRow(s, order, [=] { realfftbench::runFftw(order, forward); });
        },
        realfftbench::benchLevel);
}
