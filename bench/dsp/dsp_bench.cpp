// Each operation at each level this machine supports, at 16, 960 and 4096 elements, beside a plain
// loop compiled at -O3 ("O3loop"); then the complex FFT (bench/dsp/fft_bench.h), its split-array
// kernels (bench/dsp/fft_split_bench.h), the real FFT
// (bench/dsp/realfft_bench.h), the DFT (bench/dsp/dft_bench.h) and the resampler FIR (bench/dsp/fir_bench.h).
// Names read operation/level/length.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/dsp/dft_bench.h"
#include "bench/dsp/fft_bench.h"
#include "bench/dsp/fft_split_bench.h"
#include "bench/dsp/fir_bench.h"
#include "bench/dsp/plain_loops.h"
#include "bench/dsp/realfft_bench.h"
#include "dsp/dsp.h"

namespace {

// The largest benchmarked length. Every float buffer holds 2 * kMaxLen values, so complex
// operations on 4096 values (8192 floats) fit.
constexpr int kMaxLen = 4096;

// Inputs stay normal under repeated in-place use: `a` and `b` in [0.5, 2), `unit` of magnitude 1.
struct Buffers {
    float* a = dspAllocF32(2 * kMaxLen);
    float* b = dspAllocF32(2 * kMaxLen);
    float* unit = dspAllocF32(2 * kMaxLen);
    float* out = dspAllocF32(2 * kMaxLen);
    // Allocates 2 * kMaxLen bytes, i.e. kMaxLen int16 values, which is what the constructor fills
    // and the most any conversion row touches at n = 4096.
    int16_t* s16 = reinterpret_cast<int16_t*>(dspAllocBytes(2 * kMaxLen));

    Buffers()
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> dist(0.5f, 2.0f);
        for (int i = 0; i < 2 * kMaxLen; ++i) {
            a[i] = dist(rng);
            b[i] = dist(rng);
            // The sign comes from the low bit of a raw draw, so every entry is exactly 1 or -1.
            unit[i] = (rng() & 1) ? 1.0f : -1.0f;
        }
        for (int i = 0; i < kMaxLen; ++i) s16[i] = static_cast<int16_t>(rng());
    }
    ~Buffers()
    {
        for (void* p : {static_cast<void*>(a), static_cast<void*>(b), static_cast<void*>(unit), static_cast<void*>(out),
                        static_cast<void*>(s16)})
            dspFree(p);
    }
};

Buffers& buffers()
{
    // One set shared by every benchmark, built on first use; its allocations last until static
    // destruction.
    static Buffers instance;
    return instance;
}

// `library` and `loop` do the same work on the same buffers and length, one through the dsp call
// and one through a plain loop, so their rows compare directly.
struct Operation {
    const char* name;
    float* (*init)(Buffers&);  // copied into `out` before timing
    void (*library)(Buffers&, int len);
    void (*loop)(Buffers&, int len);
};

using B = Buffers;
float* fromA(B& b) { return b.a; }
float* fromUnit(B& b) { return b.unit; }
DspComplex32* c(float* p) { return reinterpret_cast<DspComplex32*>(p); }

const Operation kOperations[] = {
    {"dspAllocF32+dspFree", fromA, [](B&, int n) { dspFree(dspAllocF32(n)); }, [](B&, int n) { plain::allocFree(n); }},
    {"dspZeroF32", fromA, [](B& b, int n) { dspZeroF32(b.out, n); }, [](B& b, int n) { plain::zero(b.out, n); }},
    {"dspZeroC32", fromA, [](B& b, int n) { dspZeroC32(c(b.out), n); }, [](B& b, int n) { plain::zero(b.out, 2 * n); }},
    {"dspCopyF32", fromA, [](B& b, int n) { dspCopyF32(b.a, b.out, n); }, [](B& b, int n) { plain::copy(b.a, b.out, n); }},
    {"dspMoveF32", fromA, [](B& b, int n) { dspMoveF32(b.out + 1, b.out, n); }, [](B& b, int n) { plain::move(b.out + 1, b.out, n); }},
    {"dspConvertS16ToF32", fromA, [](B& b, int n) { dspConvertS16ToF32(b.s16, b.out, n, 15); },
     [](B& b, int n) { plain::s16ToF32(b.s16, b.out, n, 1.0f / 32768.0f); }},
    {"dspConvertF32ToS16", fromA, [](B& b, int n) { dspConvertF32ToS16(b.a, b.s16, n, 1, -15); },
     [](B& b, int n) { plain::f32ToS16(b.a, b.s16, n, 32768.0f); }},
    {"dspAddConstF32", fromA, [](B& b, int n) { dspAddConstF32(b.a, 0.5f, b.out, n); },
     [](B& b, int n) { plain::addConst(b.a, 0.5f, b.out, n); }},
    {"dspAddConstF32InPlace", fromA, [](B& b, int n) { dspAddConstF32InPlace(0.25f, b.out, n); },
     [](B& b, int n) { plain::addConstInPlace(0.25f, b.out, n); }},
    {"dspMulF32InPlace", fromUnit, [](B& b, int n) { dspMulF32InPlace(b.unit, b.out, n); },
     [](B& b, int n) { plain::mulInPlace(b.unit, b.out, n); }},
    {"dspMulConstF32", fromA, [](B& b, int n) { dspMulConstF32(b.a, 1.5f, b.out, n); },
     [](B& b, int n) { plain::mulConst(b.a, 1.5f, b.out, n); }},
    {"dspSqrF32", fromA, [](B& b, int n) { dspSqrF32(b.a, b.out, n); }, [](B& b, int n) { plain::sqr(b.a, b.out, n); }},
    {"dspSqrF32InPlace", fromUnit, [](B& b, int n) { dspSqrF32InPlace(b.out, n); }, [](B& b, int n) { plain::sqr(b.out, b.out, n); }},
    {"dspSqrtF32InPlace", fromA, [](B& b, int n) { dspSqrtF32InPlace(b.out, n); }, [](B& b, int n) { plain::sqrtInPlace(b.out, n); }},
    {"dspMaxF32InPlace", fromA, [](B& b, int n) { dspMaxF32InPlace(b.b, b.out, n); },
     [](B& b, int n) { plain::maxInPlace(b.b, b.out, n); }},
    {"dspDivConstByF32InPlace", fromA, [](B& b, int n) { dspDivConstByF32InPlace(1.0f, b.out, n); },
     [](B& b, int n) { plain::divConstBy(1.0f, b.out, n); }},
    {"dspClipMagnitudeF32InPlace", fromA, [](B& b, int n) { dspClipMagnitudeF32InPlace(b.out, n, 1.0f); },
     [](B& b, int n) { plain::clip(b.out, n, 1.0f); }},
    {"dspMulConstF32InPlace", fromA, [](B& b, int n) { dspMulConstF32InPlace(-1.0f, b.out, n); },
     [](B& b, int n) { plain::mulConstInPlace(-1.0f, b.out, n); }},
    {"dspMinMaxF32", fromA, [](B& b, int n) { dspMinMaxF32(b.a, n, b.out, b.out + 1); },
     [](B& b, int n) { plain::minMax(b.a, n, b.out, b.out + 1); }},
    {"dspAddF32", fromA, [](B& b, int n) { dspAddF32(b.a, b.b, b.out, n); }, [](B& b, int n) { plain::add(b.a, b.b, b.out, n); }},
    {"dspSubF32", fromA, [](B& b, int n) { dspSubF32(b.a, b.b, b.out, n); }, [](B& b, int n) { plain::sub(b.a, b.b, b.out, n); }},
    {"dspNormL2F32", fromA, [](B& b, int n) { dspNormL2F32(b.a, n, b.out); },
     [](B& b, int n) { b.out[0] = plain::normL2(b.a, n); }},
    {"dspAddProductConstF32", fromA, [](B& b, int n) { dspAddProductConstF32(b.unit, 1.0f, b.out, n); },
     [](B& b, int n) { plain::addProductConst(b.unit, 1.0f, b.out, n); }},
    {"dspMulC32", fromA, [](B& b, int n) { dspMulC32(c(b.a), c(b.unit), c(b.out), n); },
     [](B& b, int n) { plain::mulComplex(b.a, b.unit, b.out, n); }},
    {"dspAddC32InPlace", fromA, [](B& b, int n) { dspAddC32InPlace(c(b.unit), c(b.out), n); },
     [](B& b, int n) { plain::add(b.unit, b.out, b.out, 2 * n); }},
};

// Indexed by DspProcessorLevel, and the same index is cast back to a level in run. Each name
// therefore labels the level that its row forces.
const char* const kLevelNames[dspLevelCount] = {"Generic", "Sse2", "Sse3", "Ssse3", "Sse41", "Avx"};

// level < 0: the plain loop.
void run(benchmark::State& state, const Operation& op, int level)
{
    Buffers& b = buffers();
    const int n = static_cast<int>(state.range(0));
    // `out` is seeded once per benchmark run, not per iteration, so in-place operations compound
    // across iterations. The input choices above keep that compounding finite.
    dspCopyF32(op.init(b), b.out, 2 * kMaxLen);
    if (level >= 0) dspForceLevelForTesting(static_cast<DspProcessorLevel>(level));
    for (auto _ : state) {
        if (level >= 0)
            op.library(b, n);
        else
            op.loop(b, n);
        benchmark::ClobberMemory();
    }
    // Items are elements, so a complex row at n = 960 counts 960 items, not 1920 floats.
    state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

int main(int argc, char** argv)
{
    dspInitProcessorDispatch();
    // Read after dspInitProcessorDispatch, so it reflects this machine. Rows run from -1 (the
    // plain loop) up to this level.
    const int highest = dspActiveLevel.load();
    for (const Operation& op : kOperations) {
        for (int level = -1; level <= highest; ++level) {
            const std::string name = std::string(op.name) + "/" + (level < 0 ? "O3loop" : kLevelNames[level]);
            // Captures op by reference into the static kOperations array, which outlives every
            // benchmark run.
            benchmark::RegisterBenchmark(name.c_str(), [&op, level](benchmark::State& s) { run(s, op, level); })
                ->Arg(16)
                ->Arg(960)
                ->Arg(4096);
        }
    }
    // The transform suites receive the same highest level and register their rows before
    // Initialize parses the command-line flags.
    registerFftBenchmarks(highest);
    registerFftSplitBenchmarks(highest);
    registerRealFftBenchmarks(highest);
    registerDftBenchmarks(highest);
    registerFirBenchmarks(highest);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
