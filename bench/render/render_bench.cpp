// Rendering benchmarks at the processor level detection picks.

#include "bench/render/render_bench.h"

#include <benchmark/benchmark.h>

#include "audio/processing/dsp_setup.h"

int main(int argc, char** argv)
{
    // Runs before registration and before the library's own setup.
    InitSignalProcessingOnce();
    registerConvolutionBenchmarks();
    registerRoomBenchmarks();
    benchmark::Initialize(&argc, argv);
    // Returns 1 before any benchmark runs if flags remain that the library did not recognise.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
