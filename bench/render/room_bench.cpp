// One 60 ms block of a room with eight talkers through the render host, as the engine's tick drives it:
// every talker's block mixed in at its own direction, gain and room mode set, the block rendered and
// limited. Goal: under 1.2 ms a block.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/render/render_bench.h"
#include "render/render_host.h"

namespace {

constexpr int kRoomBlock = 960;
constexpr int kTalkers = 8;

void BM_RoomOfEightTalkers(benchmark::State& state)
{
    RenderHost host;
    if (host.SetOutputMode(int32_t(state.range(0))) != kRenderOk) {
        state.SkipWithError("SetOutputMode failed");
        return;
    }
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
    std::vector<std::vector<float>> talkers(kTalkers, std::vector<float>(kRoomBlock));
    for (auto& t : talkers)
        for (float& v : t) v = dist(rng);
    std::vector<float> out(size_t(host.GetOutputSampleCount()));
    for (auto _ : state) {
        for (int i = 0; i < kTalkers; ++i)
            host.ProcessInput(talkers[size_t(i)].data(), 0.8f * float(i), 0.1f, 1.0f, 0.1f, uint32_t(i + 1));
        host.SetGain(1.0f);
        host.SetRoomMode(0);
        host.ProcessOutput(out.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(host.GetRenderer()->GetName());
}

}  // namespace

void registerRoomBenchmarks()
{
    // Output modes 4 (seven loudspeakers) and 0 (headphones).
    benchmark::RegisterBenchmark("RenderHost/EightTalkerBlock", BM_RoomOfEightTalkers)->Arg(4)->Arg(0)->Unit(benchmark::kMicrosecond);
}
